/*
 * Reads single keys from a section found at construction.
 */
#include "codec/TableKeys.h"

#include "codec/CommandTable.h"

namespace varnex {

// Members initialise in declaration order, so m_szPath is filled before m_keys uses it; a failed
// path passes null.
TableSection::TableSection(const char* hostDir, const char* iniName, const char* section)
    : m_bPath(CommandTablePath(hostDir, iniName, m_szPath, sizeof m_szPath)),
      m_keys(m_bPath ? m_szPath : nullptr, section) {}

int TableSection::Int(const char* key, int defaultValue) const { return m_keys.Int(key, defaultValue); }

unsigned TableSection::Text(const char* key, char* out, unsigned size) const { return m_keys.String(key, "", out, size); }

}  // namespace varnex
