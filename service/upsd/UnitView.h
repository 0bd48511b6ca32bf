// One unit's protocol variables as of one version of its readings, composed
// once and then shared read-only by every session that answers from it: the
// variables sorted by name for a lookup, each one's "VAR" answer line
// rendered, and LIST VAR's lines in one piece.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/upsd/TableMapping.h"
#include "service/upsd/UnitVariables.h"
#include "service/upsd/UpsSource.h"

namespace varnex::upsd {

// Read-only once composed: any session's thread may read it.
class UnitView {
public:
    // The unit as clients name it. `mapping` null: no UPS that is served
    // (nothing is composed); a stale unit has no variables either.
    UnitView(std::string upsName, std::shared_ptr<const UnitReadings> readings, const TableMapping* mapping,
             uint64_t version);

    const std::string& Name() const { return m_name; }
    const UnitReadings& Readings() const { return *m_readings; }
    const TableMapping* Mapping() const { return m_mapping; }
    uint64_t Version() const { return m_version; }

    // The variable of that name, as composed without a forced shutdown;
    // null when the unit has none.
    const Variable* Find(const std::string& name) const;
    // ups.status in a forced shutdown: FSD in front of the status flags.
    Variable ForcedStatus() const;
    // `VAR <ups> <name> "<value>"` and its line end; "" when the unit has no
    // such variable. With `forcedShutdown` ups.status has FSD in front.
    std::string VarLine(const std::string& name, bool forcedShutdown) const;
    // Every variable's VAR line, in name order; with `forcedShutdown`
    // ups.status (there or not before) has FSD in front.
    std::string VarLines(bool forcedShutdown) const;

private:
    std::string m_name;
    std::shared_ptr<const UnitReadings> m_readings;
    const TableMapping* m_mapping;
    uint64_t m_version;
    std::vector<Variable> m_vars;  // sorted by name
    std::string m_lines;           // the VAR line of each, in that order
    std::vector<std::pair<std::size_t, std::size_t>> m_lineOf;  // each one's line in m_lines: start, length
    std::size_t m_statusAt = 0;    // where ups.status is, or would be, among m_vars
    std::string m_forcedStatus;    // ups.status in a forced shutdown
};

}  // namespace varnex::upsd
