// Which line a port number opens: the one the port map names for it, or the
// machine's own serial port of that number.
#pragma once
#include <memory>
#include <string>

#include "comm/lines/Line.h"

namespace varnex {

struct LineChoice {
    std::unique_ptr<Line> line;  // null when the port cannot have a line
    bool mapped = false;         // the port map named it
};

// The line of port `number`, not yet open. No line, with *why, when the port
// map cannot be read or is malformed: a port is never quietly opened as a
// local one in place of the line the map meant.
LineChoice MakeLine(unsigned number, std::string* why);

}  // namespace varnex
