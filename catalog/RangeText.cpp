/*
 * Folds numbers into runs in one pass and writes runs as text, without sorting first.
 */
#include "catalog/RangeText.h"

namespace varnex::catalog {

std::vector<std::pair<int, int>> RunsOf(const std::vector<int>& numbers) {
    std::vector<std::pair<int, int>> runs;
    for (int n : numbers) {
        // Only the latest run can grow: 1, 2, 3, 7 gives 1-3 and 7-7, while in 3, 2, 1 each number
        // opens a run, as a repeated number does.
        if (!runs.empty() && runs.back().second == n - 1) {
            runs.back().second = n;
        } else {
            runs.emplace_back(n, n);
        }
    }
    return runs;
}

std::string RangeText(const std::vector<std::pair<int, int>>& runs) {
    std::string text;
    for (const auto& run : runs) {
        if (!text.empty()) text += ",";
        text += std::to_string(run.first);
        if (run.second != run.first) text += "-" + std::to_string(run.second);
    }
    return text;
}

std::string RangeText(const std::vector<int>& numbers) { return RangeText(RunsOf(numbers)); }

}  // namespace varnex::catalog
