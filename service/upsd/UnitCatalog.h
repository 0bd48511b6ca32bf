// The mapping of each command table, read from the folder of tables once per
// table name and kept.
#pragma once
#include <map>
#include <mutex>
#include <string>

#include "service/upsd/TableMapping.h"

namespace varnex::upsd {

class UnitCatalog {
public:
    explicit UnitCatalog(std::string tableFolder) : m_folder(std::move(tableFolder)) {}

    // The mapping of `table`, or nullptr when the table cannot be read, is
    // malformed (Problem() says why) or is not a UPS type. Thread-safe.
    const TableMapping* UpsMapping(const std::string& table);
    // Why the last table that failed to load did.
    std::string Problem() const;

private:
    struct Entry {
        bool ok = false;
        TableMapping mapping;
    };
    std::string m_folder;
    mutable std::mutex m_lock;
    std::map<std::string, Entry> m_tables;
    std::string m_problem;
};

}  // namespace varnex::upsd
