// A list of bus addresses as people write it: "1", "1-4", "1,3,7",
// "1-2, 5". The command's --address, the simulators' lines and the
// collector's config all read addresses by it.
#pragma once
#include <string>
#include <vector>

namespace varnex::catalog {

// The addresses of `text` in the order written, each from 0 to 255. False,
// with `why` saying what is wrong (a part that is no number or range, an
// address out of range, a range from high to low, an address given twice),
// and `out` untouched. Blanks around a number are allowed, not inside one.
bool ParseAddressList(const std::string& text, std::vector<int>* out, std::string* why);

}  // namespace varnex::catalog
