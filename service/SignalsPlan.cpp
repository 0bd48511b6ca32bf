/*
 * Matches a line's signals with a unit's readings in one merge walk, which needs both sides sorted
 * by the same string order.
 */
#include "service/SignalsPlan.h"

#include <algorithm>
#include <numeric>

namespace varnex::service {

std::vector<size_t> SectionOrder(const std::vector<catalog::SignalInfo>& signals) {
    std::vector<size_t> order(signals.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return signals[a].signal < signals[b].signal; });
    return order;
}

std::vector<const Reading*> ReadingsOf(const std::vector<catalog::SignalInfo>& signals,
                                       const std::vector<size_t>& bySection,
                                       const std::map<std::string, Reading>& readings) {
    std::vector<const Reading*> found(signals.size(), nullptr);
    auto at = readings.begin();
    for (size_t i : bySection) {
        const std::string& section = signals[i].signal;
        while (at != readings.end() && at->first < section) ++at;
        // The readings are used up, so the signals left keep their null.
        if (at == readings.end()) break;
        // The position stays on a match, so a second signal with the same section gets the same
        // reading.
        if (at->first == section) found[i] = &at->second;
    }
    return found;
}

}  // namespace varnex::service
