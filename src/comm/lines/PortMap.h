// Which port numbers lead to lines other than the local serial ports.
//
// The map file, named by VARNEX_PORTS where this build has network lines,
// holds one line per port: the number, blanks, and the line's URL (see
// LineUrl.h); blank lines and lines starting with # are skipped:
//
//   3 rfc2217://10.0.0.5:4001
//   4 tcp://10.0.0.5:4002
//   5 /dev/ttyUSB0
//
// A number not in the map opens the local port of that number. A port
// opened by its line address is not looked up here.
#pragma once
#include <string>
#include <vector>

#include "comm/lines/LineUrl.h"

namespace varnex {

struct PortMapEntry {
    unsigned number = 0;  // 1 to 255
    LineUrl url;
    int lineNumber = 0;   // in the map's text, from 1
};

// The entries of a map's text. False when a line is malformed: *why then
// names each bad line as "FILE:LINE: what is wrong", one per text line.
bool ParsePortMap(const std::string& text, const std::string& fileName, std::vector<PortMapEntry>* entries,
                  std::string* why);

enum class PortLookup {
    kLocal,    // not mapped: the local port of the number
    kMapped,   // *url holds the line
    kRefused,  // the map cannot be read or is malformed; *why says why
};
// Where port `number` leads, as the map file says now.
PortLookup LookUpPort(unsigned number, LineUrl* url, std::string* why);

}  // namespace varnex
