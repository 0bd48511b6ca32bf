// The status page an operator reads at a glance, served by the metrics
// listener: GET / (the page), /status.js and /status.css (everything it
// needs, from this program: it works with no internet) and /api/status (its
// figures, see StatusJson). The page builds its content as text, and its
// answers forbid any script or style the collector did not serve.
#pragma once
#include <httplib.h>

#include <string>

#include "service/UnitStore.h"

namespace varnex::service {

void AddStatusPage(httplib::Server& server, const std::string& site, const std::string& collector,
                   const UnitStore& store);

}  // namespace varnex::service
