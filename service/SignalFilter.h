// A line's choice of the signals Home Assistant gets: `include` (only these,
// when given) and `exclude` (never these), each entry a reading's name (all
// its labels: "input.voltage"), a reading's key ("input.voltage[phase=L1]"),
// a name's beginning ("alarm.*", or "*" for every reading) or a signal
// ("cmd-40", a set signal too).
#pragma once
#include <string>
#include <vector>

#include "catalog/TableInfo.h"
#include "service/Config.h"

namespace varnex::service {

// True when the entry picks the signal.
bool SignalPatternMatches(const std::string& pattern, const catalog::SignalInfo& info);

// True when the line's include and exclude lists let the signal through.
bool SignalKept(const LineConfig& line, const catalog::SignalInfo& info);

}  // namespace varnex::service
