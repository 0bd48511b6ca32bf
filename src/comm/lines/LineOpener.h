// Which line an open leads to: the one a line address names (a device path or a
// line URL), or, for a port number, the one the port map names for it, else
// the machine's own serial port of that number.
#pragma once
#include <memory>
#include <string>

#include "comm/lines/Line.h"
#include "comm/lines/LineUrl.h"

namespace varnex {

struct LineChoice {
    std::unique_ptr<Line> line;  // null when there can be no line
    bool named = false;          // an address or the port map named it: not the number's local port
};

// The line of port `number`, not yet open. No line, with *why, when the port
// map cannot be read or is malformed: a port is never quietly opened as a
// local one in place of the line the map meant.
LineChoice MakeLine(unsigned number, std::string* why);
// The line `url` names, not yet open; no line, with *why, when out of memory.
LineChoice MakeLine(const LineUrl& url, std::string* why);

}  // namespace varnex
