/*
 * A table is checked and read on its first request, and the outcome is stored under its name, good
 * or bad. A table that failed is therefore not read again, and later requests for it get nullptr
 * from the stored entry.
 */
#include "service/upsd/UnitCatalog.h"

namespace varnex::upsd {

const TableMapping* UnitCatalog::UpsMapping(const std::string& table) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto found = m_tables.find(table);
    if (found == m_tables.end()) {
        Entry entry;
        std::string why;
        // A table name is a file name in the folder, never a path.
        if (table.empty() || table.find('/') != std::string::npos || table == "." || table == "..") {
            m_problem = "\"" + table + "\" is not a command-table name";
        } else if (!ReadTableMapping(m_folder + "/" + table, &entry.mapping, &why)) {
            m_problem = why;
        } else {
            entry.ok = entry.mapping.IsUps();
        }
        // Map nodes stay put and no entry is erased, so the returned pointer remains valid after
        // the lock is released.
        found = m_tables.emplace(table, std::move(entry)).first;
    }
    return found->second.ok ? &found->second.mapping : nullptr;
}

std::string UnitCatalog::Problem() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_problem;
}

}  // namespace varnex::upsd
