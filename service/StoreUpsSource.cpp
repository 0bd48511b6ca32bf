/*
 * Copies the unit store's readings into the listener's own types on each call, so the listener
 * holds no reference into the store.
 */
#include "service/StoreUpsSource.h"

namespace varnex::service {

std::vector<std::string> StoreUpsSource::UpsNames() const {
    std::vector<std::string> names;
    for (const UnitReadings& unit : m_store.AllReadings()) names.push_back(unit.upsName);
    return names;
}

// On an unknown name *out stays as it was.
bool StoreUpsSource::Unit(const std::string& upsName, upsd::UnitReadings* out) const {
    UnitReadings unit;
    if (!m_store.Readings(upsName, &unit)) return false;
    out->upsName = unit.upsName;
    out->description = unit.description;
    out->table = unit.table;
    out->stale = unit.stale;
    // A reused *out must not keep signals of the unit it held before.
    out->signals.clear();
    for (const auto& s : unit.signals) out->signals[s.first] = upsd::Reading{s.second.code, s.second.value};
    return true;
}

}  // namespace varnex::service
