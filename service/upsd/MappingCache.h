// The mapping of each command table, read from the folder of tables once per
// table name and kept. Only a UPS type whose readings can give ups.status is
// served: the protocol's monitors take a UPS without one for a UPS they lost.
// Whether a type is a UPS type is the device-type table's to say; the owner
// passes that test in. Any thread may call it.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "service/upsd/LogSink.h"
#include "service/upsd/TableMapping.h"

namespace varnex::upsd {

// True when the units of command table `table` are UPS units.
using UpsTypeTest = std::function<bool(const std::string& table)>;

class MappingCache {
public:
    // `isUpsType` says which tables are UPS types (empty: none is); `log`
    // hears, once per table, why a UPS type's units are not served.
    MappingCache(std::string tableFolder, UpsTypeTest isUpsType, LogSink log = {})
        : m_folder(std::move(tableFolder)), m_isUpsType(std::move(isUpsType)), m_log(std::move(log)) {}

    // The mapping of `table`, or nullptr when it is not a UPS type, or its
    // table cannot be read, is malformed, maps none of its signals or cannot
    // tell ups.status (Problem() says why). Thread-safe.
    const TableMapping* UpsMapping(const std::string& table);
    // Why the last table that failed to load did.
    std::string Problem() const;

private:
    struct Entry {
        bool ok = false;
        TableMapping mapping;
    };
    std::string m_folder;
    UpsTypeTest m_isUpsType;
    LogSink m_log;
    mutable std::mutex m_lock;
    std::map<std::string, Entry> m_tables;
    std::string m_problem;
};

}  // namespace varnex::upsd
