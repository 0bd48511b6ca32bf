// Why a port would not open, found out by trying the device the way the
// library opens it (for messages only; the library stays the road).
#pragma once
#include <string>

#include "cli/Library.h"

namespace varnex::cli {

// "" when nothing is wrong that can be seen from here, else the reason
// ("it does not exist", the system's error, a setting the line cannot take).
std::string ProbePort(int port, const LineOptions& line);

// True when standard error is a terminal.
bool ErrorIsTerminal();

}  // namespace varnex::cli
