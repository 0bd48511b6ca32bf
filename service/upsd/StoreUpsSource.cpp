/*
 * Passes the listener's questions about units straight to the unit store and keeps nothing of its
 * own between calls.
 */
#include "service/upsd/StoreUpsSource.h"

namespace varnex::service {

std::vector<std::string> StoreUpsSource::UpsNames() const {
    std::vector<std::string> names;
    // UpsNames and Roster ask the store with the same argument, so a change to one belongs in the
    // other as well.
    for (const UnitReadings& unit : m_store.AllReadings(false)) names.push_back(unit.upsName);
    return names;
}

bool StoreUpsSource::Unit(const std::string& upsName, upsd::UnitReadings* out) const {
    return m_store.Readings(upsName, out);
}

std::vector<upsd::UnitReadings> StoreUpsSource::AllUnits() const { return m_store.AllReadings(); }

std::vector<upsd::UnitReadings> StoreUpsSource::Roster() const { return m_store.AllReadings(false); }

upsd::UnitState StoreUpsSource::State(const std::string& upsName, uint64_t knownVersion) const {
    upsd::UnitState state;
    state.found = m_store.ReadingsSince(upsName, knownVersion, &state.version, &state.readings);
    return state;
}

}  // namespace varnex::service
