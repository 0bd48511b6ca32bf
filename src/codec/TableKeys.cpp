#include "codec/TableKeys.h"

#include "codec/CommandTable.h"
#include "platform/Profile.h"

namespace varnex {

TableSection::TableSection(const char* hostDir, const char* iniName, const char* section)
    : m_bPath(CommandTablePath(hostDir, iniName, m_szPath, sizeof m_szPath)), m_pSection(section) {}

int TableSection::Int(const char* key, int defaultValue) const {
    return platform::ProfileInt(m_pSection, key, defaultValue, m_bPath ? m_szPath : nullptr);
}

unsigned TableSection::Text(const char* key, char* out, unsigned size) const {
    return platform::ProfileString(m_pSection, key, "", out, size, m_bPath ? m_szPath : nullptr);
}

}  // namespace varnex
