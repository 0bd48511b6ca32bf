#include "service/upsd/MappingCache.h"

namespace varnex::upsd {

const TableMapping* MappingCache::UpsMapping(const std::string& table) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto found = m_tables.find(table);
    if (found == m_tables.end()) {
        Entry entry;
        std::string problem;
        // A table name is a file name in the folder, never a path.
        if (table.empty() || table.find('/') != std::string::npos || table == "." || table == "..") {
            problem = "\"" + table + "\" is not a command-table name";
        } else if (!m_isUpsType || !m_isUpsType(table)) {
            // a battery monitor or an air-conditioner is no UPS, whatever its table holds: no word
        } else if (!ReadTableMapping(m_folder + "/" + table, &entry.mapping, &problem)) {
            // `problem` says why
        } else if (!entry.mapping.MapsAnySignal()) {
            problem = table + " maps none of its signals to the protocol's variables (UpsVar or UpsStatus keys)";
        } else if (!entry.mapping.TellsStatus()) {
            problem = table + " gives no ups.status from its readings, and a monitor takes a UPS without one "
                              "for a UPS it cannot reach";
        } else {
            entry.ok = true;
        }
        if (!problem.empty()) {
            m_problem = problem;
            if (m_log) m_log(Severity::kWarning, "the units of " + table + " are not listed: " + problem);
        }
        found = m_tables.emplace(table, std::move(entry)).first;
    }
    return found->second.ok ? &found->second.mapping : nullptr;
}

std::string MappingCache::Problem() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_problem;
}

}  // namespace varnex::upsd
