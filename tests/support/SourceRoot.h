// The source tree these tests were built from, with its trailing separator:
// it holds config/, src/ and tests/. The build names it (VARNEX_SOURCE_ROOT).
#pragma once
#include <string>

namespace varnex::test {

inline std::string SourceRoot() { return VARNEX_SOURCE_ROOT "/"; }

}  // namespace varnex::test
