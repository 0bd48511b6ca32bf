// The answer groups of the shipped UPS command tables, as the drivers poll
// them: shared by the table tests and the end-to-end tests.
#pragma once

namespace varnex::test {

// upsnxr.ini: a group's first and last signal, and the signal that polls it.
struct NxrGroup {
    int first, last, poll;
};
constexpr NxrGroup kNxrGroups[] = {{1, 15, 1},      {16, 40, 16},    {41, 127, 42}, {128, 143, 134},
                                   {144, 163, 152}, {164, 173, 166}, {174, 183, 176}};

// The six-group tables: the first signal of each group, then one past the last.
struct SixGroupTable {
    const char* table;
    const char* ver;
    int groupFirst[7];
};
constexpr SixGroupTable kParadigmTable = {"Paradigmups.ini", "26", {1, 14, 29, 44, 62, 74, 143}};
constexpr SixGroupTable kHipulseTable = {"hipulse_u.ini", "11", {1, 15, 29, 45, 62, 75, 135}};

}  // namespace varnex::test
