// Profile (INI) files read with the rules of the Windows profile calls.
#pragma once
#include <cstddef>

namespace varnex::platform {

// Copies the value of `key` in `section` of the file at `path` into `out`
// (at most size - 1 characters and a NUL). Section and key names match in any
// letter case; blanks around names and values and one pair of quotes around a
// value are stripped. A missing file, section or key gives `defaultValue`.
// Returns the number of characters copied.
unsigned ProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                       unsigned size, const char* path);

// The value of `key` read as an integer the way the Windows call reads it;
// `defaultValue` when the file, section or key is missing or the value empty.
int ProfileInt(const char* section, const char* key, int defaultValue, const char* path);

// Joins a folder and a file name with this platform's separator.
extern const char kPathSeparator;
// The longest path, terminator included, that the platform opens.
extern const size_t kMaxPath;

}  // namespace varnex::platform
