// The plan a config makes, as `varnex serve --check` prints it: the lines,
// their units and the outputs.
#pragma once
#include <ostream>

#include "service/Config.h"

namespace varnex::service {

void PrintPlan(const ServiceConfig& config, std::ostream& out);

}  // namespace varnex::service
