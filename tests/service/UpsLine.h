// The line the collector's in-process tests build their unit store from:
// UPS units of the shipped upsnxr.ini table on line "ups", numbered port 3.
#pragma once
#include <utility>
#include <vector>

#include "service/Config.h"

namespace varnex::test {

// What differs between the tests is passed; the poll period and the age past
// which a unit is offline default to the collector's own.
inline service::LineConfig UpsLine(std::vector<int> addresses = {1, 2}, int maxAgeMs = service::LineConfig{}.maxAgeMs,
                                   int everyMs = service::LineConfig{}.everyMs) {
    service::LineConfig line;
    line.name = "ups";
    line.port = "3";
    line.portNumber = 3;
    line.table = "upsnxr.ini";
    line.addresses = std::move(addresses);
    line.everyMs = everyMs;
    line.maxAgeMs = maxAgeMs;
    line.hostDir = VARNEX_SOURCE_DIR;
    return line;
}

}  // namespace varnex::test
