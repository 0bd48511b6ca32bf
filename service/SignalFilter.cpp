/*
 * Decides whether a line passes a signal on: a filled include list must match it, and a match in
 * the exclude list then overrules that.
 */
#include "service/SignalFilter.h"

#include <algorithm>

#include "service/ReadingValue.h"

namespace varnex::service {
namespace {

bool AnyMatches(const std::vector<std::string>& patterns, const catalog::SignalInfo& info) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return SignalPatternMatches(p, info); });
}

}  // namespace

bool SignalPatternMatches(const std::string& pattern, const catalog::SignalInfo& info) {
    if (pattern == info.signal) return true;
    // Anything that is not a reading, such as a set signal, can be picked by its exact section
    // alone, so "*" does not match it.
    if (!IsReading(info)) return false;
    const std::string key = ReadingKey(info);
    const std::string name = key.substr(0, key.find('['));
    if (pattern == key || pattern == name || pattern == "*") return true;
    // "alarm.*" compares its first six characters, "alarm.", so "alarm.low" matches and
    // "alarms.low" does not.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
        return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return false;
}

bool SignalKept(const LineConfig& line, const catalog::SignalInfo& info) {
    if (!line.signalsInclude.empty() && !AnyMatches(line.signalsInclude, info)) return false;
    return !AnyMatches(line.signalsExclude, info);
}

}  // namespace varnex::service
