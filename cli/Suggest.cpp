/*
 * Compares the typed word with each known name by edit distance, after lowering both and dropping
 * ".ini", and returns the nearest name in its own spelling.
 */
#include "cli/Suggest.h"

#include <algorithm>
#include <cctype>

#include "platform/Text.h"

namespace varnex::cli {
namespace {

using platform::Lower;

// Edits (insert, delete, replace, swap of neighbours) from a to b.
size_t Distance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Swapped neighbours cost one edit: "daikni" is 1 from "daikin", not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::string WithoutIni(const std::string& name) {
    // A bare ".ini" stays whole, so the result is empty only for an empty name.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0 ? name.substr(0, name.size() - 4) : name;
}

}  // namespace

std::string ClosestName(const std::string& typed, const std::vector<std::string>& names) {
    const std::string word = WithoutIni(Lower(typed));
    std::string best;
    size_t bestDistance = 3;  // more than two edits away is no suggestion
    for (const std::string& name : names) {
        const size_t distance = Distance(word, WithoutIni(Lower(name)));
        // Strictly less, so the earlier of two equally close names wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best;
}

}  // namespace varnex::cli
