// Runs of consecutive numbers and their text: "1-3,7" for 1, 2, 3 and 7.
// What signal groups, answering addresses and a line's units are shown by.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace varnex::catalog {

// The runs of a list of numbers, first..last each: a number one above the
// number before it extends that number's run (an ascending list gives its
// fewest runs).
std::vector<std::pair<int, int>> RunsOf(const std::vector<int>& numbers);

// "1-15", "1-20,31": each run as its first and last number, or the one number.
std::string RangeText(const std::vector<std::pair<int, int>>& runs);
// The same of a list of numbers, by RunsOf.
std::string RangeText(const std::vector<int>& numbers);

}  // namespace varnex::catalog
