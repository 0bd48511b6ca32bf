// Single keys of a signal's section in the command table, for drivers whose
// sections carry keys beyond the common ones. The section is looked up once,
// when the object is made (so a read made with a fresh object sees the table
// as it is then); a missing file, section or key gives the default.
#pragma once

#include "platform/Profile.h"

namespace varnex {

// Made and used by one read on its own thread; its calls only read the
// object's own copy of the section.
class TableSection {
public:
    TableSection(const char* hostDir, const char* iniName, const char* section);
    TableSection(const TableSection&) = delete;
    TableSection& operator=(const TableSection&) = delete;

    // The key read as the Windows profile call reads an integer.
    int Int(const char* key, int defaultValue = 0) const;
    // The key's text, at most size - 1 characters and a NUL; the length.
    unsigned Text(const char* key, char* out, unsigned size) const;

private:
    char m_szPath[4096];
    bool m_bPath;
    platform::ProfileSection m_keys;
};

}  // namespace varnex
