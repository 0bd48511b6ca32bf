// A unit's alarm table: each raised alarm keeps the id and the time it was
// given when it came, until it goes; ids grow and are not reused while the
// table lives. Tells which alarms came and went since the last update.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "service/snmp/UpsMib.h"

namespace varnex::service::snmp {

struct AlarmEntry {
    uint32_t id = 0;
    WellKnownAlarm alarm = WellKnownAlarm::kGeneralFault;
    unsigned long raisedTicks = 0;  // the agent's uptime in hundredths when it came
};

// Not thread-safe: only the agent's own thread calls it, one book per unit.
class AlarmBook {
public:
    struct Change {
        std::vector<AlarmEntry> added;
        std::vector<AlarmEntry> removed;
    };
    // Makes the table hold exactly `raised`; what came and what went.
    Change Update(const std::set<WellKnownAlarm>& raised, unsigned long nowTicks);
    const std::vector<AlarmEntry>& Entries() const { return m_entries; }  // by id
    // The table's rows as objects (upsAlarmsPresent and upsAlarmEntry.*.id).
    void AddTo(std::map<Oid, MibValue>* objects) const;

private:
    std::vector<AlarmEntry> m_entries;
    uint32_t m_nextId = 1;
};

}  // namespace varnex::service::snmp
