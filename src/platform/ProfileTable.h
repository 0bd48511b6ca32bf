// A profile (INI) file parsed once, with the rules of the Windows profile
// calls: the one reading of a command table that the library's section reader
// and every tool that looks into a table share.
//
// Lines end with LF, CR or CRLF; blanks (white space and the end-of-file mark)
// at both ends of a line are dropped, and a UTF-8 byte order mark at the start
// of the text is skipped. A line starting with '[' and holding a ']' opens a
// section named by the text up to the last ']'; a '[' line without ']' is
// skipped. Any other line is a key: the text before the first '=' names it and
// the text after it is its value; a line without '=' is a key without a value,
// which reads as the default. ';' marks nothing. Lines before the first header
// belong to a section with the empty name; a header with an empty name is
// never found. Names and values end at an embedded NUL. Names match in any
// ASCII letter case, and only the first section of a name and the first key
// of a name in it count: the table holds no others.
//
// Any thread may read a table; it never changes once parsed. References are
// counted, so a table stays whole while anyone holds it.
#pragma once
#include <atomic>
#include <cstddef>

namespace varnex::platform {

// Only the first MiB of a larger file is read: what lies beyond it is not
// seen, as if the file ended there.
constexpr size_t kMaxProfileBytes = size_t{1} << 20;

struct ProfileSpan {
    const char* begin = "";
    const char* end = begin;
    size_t size() const { return static_cast<size_t>(end - begin); }
};

struct ProfileKey {
    ProfileSpan name;
    ProfileSpan value;      // as written, quotes included
    bool hasValue = false;  // false for a line without '=': the key reads as the default
    // The value as a reader with room for all of it gets it: one pair of
    // matching quotes (" or ') around it dropped.
    ProfileSpan Text() const;
};

struct ProfileTableSection {
    ProfileSpan name;
    const ProfileKey* keys = nullptr;  // in file order, each name once
    size_t keyCount = 0;
    unsigned hash = 0;  // of the name in lower case

    // The key of that name (blanks around it dropped, any letter case), or nullptr.
    const ProfileKey* Find(const char* key) const;
};

class ProfileTable {
public:
    // The table of `size` bytes (at most kMaxProfileBytes of them), with one
    // reference held by the caller; nullptr when memory runs out.
    static ProfileTable* Parse(const char* bytes, size_t size);

    void Retain() const;
    void Release() const;

    // The sections in file order, each name once; the first one holds the
    // lines before any header and has the empty name.
    size_t SectionCount() const { return m_sectionCount; }
    const ProfileTableSection& SectionAt(size_t i) const { return m_sections[i]; }
    // The section of that name (blanks around it dropped, any letter case),
    // or nullptr; "" names the lines before the first header.
    const ProfileTableSection* Find(const char* section) const;

    // True when the table was parsed from exactly these bytes.
    bool SameBytes(const char* bytes, size_t size) const;

    ProfileTable(const ProfileTable&) = delete;
    ProfileTable& operator=(const ProfileTable&) = delete;

private:
    ProfileTable() = default;
    ~ProfileTable();
    bool Build(const char* bytes, size_t size);

    mutable std::atomic<int> m_references{1};
    char* m_bytes = nullptr;
    size_t m_size = 0;
    ProfileTableSection* m_sections = nullptr;
    size_t m_sectionCount = 0;
    ProfileKey* m_keys = nullptr;
};

// Holds one reference to a table (or none).
class ProfileTableRef {
public:
    ProfileTableRef() = default;
    // Takes over a reference the caller holds.
    explicit ProfileTableRef(const ProfileTable* table) : m_table(table) {}
    ~ProfileTableRef() { Reset(); }
    ProfileTableRef(ProfileTableRef&& other) noexcept : m_table(other.m_table) { other.m_table = nullptr; }
    ProfileTableRef& operator=(ProfileTableRef&& other) noexcept;
    ProfileTableRef(const ProfileTableRef&) = delete;
    ProfileTableRef& operator=(const ProfileTableRef&) = delete;

    const ProfileTable* get() const { return m_table; }
    const ProfileTable* operator->() const { return m_table; }
    explicit operator bool() const { return m_table != nullptr; }
    void Reset();

private:
    const ProfileTable* m_table = nullptr;
};

// The table parsed from text in memory; empty when memory runs out.
ProfileTableRef ParseProfileText(const char* bytes, size_t size);

// The table of the file at `path` as the profile reader sees it now: empty
// when the path is null or names no readable regular file (a FIFO or a device
// is not opened, so it never waits). Elsewhere than Windows the parsed table
// is kept by the calling thread and given again while the file is the same
// (see Profile.h); on Windows the file is read on each call.
ProfileTableRef ReadProfileTable(const char* path);

// What the profile calls give for a key found in a section (nullptr when the
// file, section or key is missing): its text cut to `out` (at most size - 1
// characters and a NUL, the Windows way of cutting a quoted value included),
// or else `defaultValue` (its trailing spaces dropped). The number of
// characters copied; nothing is written when `out` is null or size is 0.
unsigned ProfileCopy(const ProfileKey* key, const char* defaultValue, char* out, unsigned size);
// The key read as an integer the way the Windows call reads it, or
// `defaultValue` when it is missing or its value empty.
int ProfileNumber(const ProfileKey* key, int defaultValue);

}  // namespace varnex::platform
