// "Did you mean": the known name closest to what was typed.
#pragma once
#include <string>
#include <vector>

namespace varnex::cli {

// The name of `names` that `typed` most likely meant (letter case aside, a
// missing ".ini", a letter or two wrong or swapped); "" when none is close.
std::string ClosestName(const std::string& typed, const std::vector<std::string>& names);

}  // namespace varnex::cli
