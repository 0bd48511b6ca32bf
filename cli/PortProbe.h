// Why a port would not open, found out by trying the device the way the
// library opens it (for messages only; the library alone talks to devices).
#pragma once
#include <string>

#include "cli/Library.h"

namespace varnex::cli {

// "" when nothing is wrong that can be seen from here, else the reason, one
// of its own for each: a missing device, a loop of links, a path that is not
// a serial line (a file, a FIFO, a device that is not a terminal), no
// permission, a line held by another program or instance, a setting the
// line cannot take.
std::string ProbePort(int port, const LineSettings& line);

// True when standard error is a terminal.
bool ErrorIsTerminal();

}  // namespace varnex::cli
