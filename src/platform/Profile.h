// Profile (INI) files read with the rules of the Windows profile calls.
#pragma once
#include <cstddef>

#include "platform/ProfileTable.h"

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
// build asks the system for each key. Elsewhere the section is taken from the
// file's parsed table (ProfileTable.h) when the object is made, so any edit
// of the file takes effect on the next object made.
//
// Elsewhere than Windows a thread keeps the parsed tables of the few files it
// read last, and gives a kept table again while the path names the same file
// with the same bytes. Every read looks the path up again (one stat): a file
// replaced by a rename, removed, grown, shrunk or written to (its times move)
// is read anew. The bytes themselves are compared as well while an edit could
// still leave the file's size and times as they were (a write through a
// shared mapping to a page not yet written back): until the file's times are
// older than the longest a page stays dirty (from the kernel's writeback
// settings), and always on a file system not known to keep the times.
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
    const ProfileTable* m_table = nullptr;  // held while the object lives (not the Windows build)
    const ProfileTableSection* m_found = nullptr;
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
