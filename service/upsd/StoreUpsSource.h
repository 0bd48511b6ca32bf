// The unit store as the UPS-protocol listener reads it: every unit under its
// "<line>-<address>" name (the listener keeps the UPS types only), stale
// while it is offline (past its max-age, or never read well). Answers from
// the store's memory; never waits on a line. Any thread may call it.
#pragma once
#include <string>
#include <vector>

#include "service/UnitStore.h"
#include "service/upsd/UpsSource.h"

namespace varnex::service {

class StoreUpsSource : public upsd::UpsSource {
public:
    // `store` must outlive the source.
    explicit StoreUpsSource(const UnitStore& store) : m_store(store) {}

    std::vector<std::string> UpsNames() const override;
    bool Unit(const std::string& upsName, upsd::UnitReadings* out) const override;
    std::vector<upsd::UnitReadings> AllUnits() const override;
    std::vector<upsd::UnitReadings> Roster() const override;
    // The store's version of the unit: its readings are copied once per version.
    upsd::UnitState State(const std::string& upsName, uint64_t knownVersion) const override;

private:
    const UnitStore& m_store;
};

}  // namespace varnex::service
