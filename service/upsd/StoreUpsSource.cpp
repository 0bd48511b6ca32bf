#include "service/upsd/StoreUpsSource.h"

namespace varnex::service {
namespace {

upsd::UnitReadings ForListener(const UnitReadings& unit) {
    upsd::UnitReadings out;
    out.upsName = unit.upsName;
    out.description = unit.description;
    out.table = unit.table;
    out.stale = unit.stale;
    for (const auto& s : unit.signals) out.signals[s.first] = upsd::Reading{s.second.code, s.second.value};
    return out;
}

}  // namespace

std::vector<std::string> StoreUpsSource::UpsNames() const {
    std::vector<std::string> names;
    for (const UnitReadings& unit : m_store.AllReadings()) names.push_back(unit.upsName);
    return names;
}

bool StoreUpsSource::Unit(const std::string& upsName, upsd::UnitReadings* out) const {
    UnitReadings unit;
    if (!m_store.Readings(upsName, &unit)) return false;
    *out = ForListener(unit);
    return true;
}

std::vector<upsd::UnitReadings> StoreUpsSource::AllUnits() const {
    std::vector<upsd::UnitReadings> all;
    for (const UnitReadings& unit : m_store.AllReadings()) all.push_back(ForListener(unit));
    return all;
}

}  // namespace varnex::service
