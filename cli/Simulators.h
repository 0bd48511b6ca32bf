// Which device types the simulators of this build serve (none on Windows,
// whose build has no pseudo-terminals to serve them on).
#pragma once
#include <string>

namespace varnex::cli {

bool HasSimulator(const std::string& typeName);

}  // namespace varnex::cli
