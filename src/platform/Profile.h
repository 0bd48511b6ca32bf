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

// The keys of one section of a profile file, with the rules of ProfileString
// and ProfileInt, from a single look at the file: a reader of several keys
// (a command-table entry) finds the file and its section once. The Windows
// build asks the system for each key. Elsewhere the file is read when the
// object is made, and the section's text taken from it; where the sections
// lie is kept between reads only while the file's bytes are the same bytes,
// so that any edit of the file takes effect on the next read.
class ProfileSection {
public:
    ProfileSection(const char* path, const char* section);
    ~ProfileSection();
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;

    unsigned String(const char* key, const char* defaultValue, char* out, unsigned size) const;
    int Int(const char* key, int defaultValue) const;

private:
    const char* m_path;
    const char* m_section;
    char* m_body = nullptr;  // the section's lines (not the Windows build)
    size_t m_size = 0;
    bool m_found = false;
};

// True when `path` names a file the profile reader reads: a regular file
// (elsewhere than Windows), any file that is not a folder (Windows). The
// file is not opened, so a path that names a FIFO or a device never waits.
bool ProfileFileExists(const char* path);

// Joins a folder and a file name with this platform's separator.
extern const char kPathSeparator;
// The longest path, terminator included, that the platform opens.
extern const size_t kMaxPath;

}  // namespace varnex::platform
