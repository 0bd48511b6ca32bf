// The answer groups of the six-group UPS command tables, as the drivers poll
// them: shared by the table tests and the end-to-end tests (upsnxr.ini's come
// from its driver's profile).
#pragma once

namespace varnex::test {

// The six-group tables: the first signal of each group, then one past the last.
struct SixGroupTable {
    const char* table;
    const char* ver;
    int groupFirst[7];
};
constexpr SixGroupTable kParadigmTable = {"Paradigmups.ini", "26", {1, 14, 29, 44, 62, 74, 143}};
constexpr SixGroupTable kHipulseTable = {"hipulse_u.ini", "11", {1, 15, 29, 45, 62, 75, 135}};

}  // namespace varnex::test
