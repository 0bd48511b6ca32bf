// The mapping of each command table, read from the folder of tables once per
// table name and kept. Only a UPS type whose readings can give ups.status is
// served: the protocol's monitors take a UPS without one for a UPS they lost.
// Any thread may call it.
#pragma once
#include <map>
#include <mutex>
#include <string>

#include "service/upsd/LogSink.h"
#include "service/upsd/TableMapping.h"

namespace varnex::upsd {

class MappingCache {
public:
    // `log` hears, once per table, why a table's units are not served.
    explicit MappingCache(std::string tableFolder, LogSink log = {})
        : m_folder(std::move(tableFolder)), m_log(std::move(log)) {}

    // The mapping of `table`, or nullptr when the table cannot be read, is
    // malformed (Problem() says why), is not a UPS type, or is one that
    // cannot tell ups.status. Thread-safe.
    const TableMapping* UpsMapping(const std::string& table);
    // Why the last table that failed to load did.
    std::string Problem() const;

private:
    struct Entry {
        bool ok = false;
        TableMapping mapping;
    };
    std::string m_folder;
    LogSink m_log;
    mutable std::mutex m_lock;
    std::map<std::string, Entry> m_tables;
    std::string m_problem;
};

}  // namespace varnex::upsd
