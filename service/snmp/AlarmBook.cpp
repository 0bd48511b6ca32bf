/*
 * Keeps one unit's raised alarms as rows between updates and writes them out as MIB objects.
 * Update compares the rows with the new set, keeps those still raised in their order and appends
 * the newcomers. AddTo shows the rows as the last Update left them, so it belongs after it.
 */
#include "service/snmp/AlarmBook.h"

#include <algorithm>

namespace varnex::service::snmp {

AlarmBook::Change AlarmBook::Update(const std::set<WellKnownAlarm>& raised, unsigned long nowTicks) {
    Change change;
    std::vector<AlarmEntry> kept;
    for (const AlarmEntry& entry : m_entries) {
        // The entry is copied whole, id and time included. An alarm that goes and comes back later
        // is a new entry with the next id.
        if (raised.count(entry.alarm)) kept.push_back(entry);
        else change.removed.push_back(entry);
    }
    for (WellKnownAlarm alarm : raised) {
        const bool present = std::any_of(kept.begin(), kept.end(), [&](const AlarmEntry& e) { return e.alarm == alarm; });
        if (present) continue;
        AlarmEntry entry{m_nextId, alarm, nowTicks};
        // The id is an INTEGER (1..2147483647): it starts again at 1 past that.
        m_nextId = m_nextId >= 2147483647u ? 1 : m_nextId + 1;
        kept.push_back(entry);
        change.added.push_back(entry);
    }
    m_entries = std::move(kept);
    return change;
}

void AlarmBook::AddTo(std::map<Oid, MibValue>* objects) const {
    MibValue present;
    present.type = MibValue::Type::kGauge;
    // Written for an empty table too, as a count of 0.
    present.number = static_cast<long>(m_entries.size());
    (*objects)[AlarmsPresentOid()] = present;
    for (const AlarmEntry& entry : m_entries) {
        MibValue id;
        id.number = static_cast<long>(entry.id);
        MibValue descr;
        descr.type = MibValue::Type::kOid;
        descr.oid = AlarmOid(entry.alarm);
        MibValue time;
        time.type = MibValue::Type::kTimeTicks;
        time.number = static_cast<long>(entry.raisedTicks);
        // The id ends the OID in all three columns: entry 7 gives columns 1, 2 and 3, each
        // followed by 7.
        Oid at = AlarmColumnOid(1);
        at.push_back(entry.id);
        (*objects)[at] = id;
        at = AlarmColumnOid(2);
        at.push_back(entry.id);
        (*objects)[at] = descr;
        at = AlarmColumnOid(3);
        at.push_back(entry.id);
        (*objects)[at] = time;
    }
}

}  // namespace varnex::service::snmp
