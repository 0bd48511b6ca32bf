// What the UPS-protocol listener knows of the units: the collector's unit
// state, read through this interface. An implementation answers from memory
// and never waits on a line.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/Reading.h"

namespace varnex::upsd {

// A unit's readings as the collector's unit store holds them: a signal's
// value is current where its reading is good, and its number is parsed.
using service::Reading;
using service::UnitReadings;

// A unit as of one version of it.
struct UnitState {
    bool found = false;  // a unit has that name
    // Moves whenever its readings do; 0 where the source keeps no versions
    // (the readings are then new at every call).
    uint64_t version = 0;
    // Shared and read-only; null when the version is the one the caller knew.
    std::shared_ptr<const UnitReadings> readings;
};

// Implemented over the collector's unit state: thread-safe, never blocks on a line.
class UpsSource {
public:
    virtual ~UpsSource() = default;
    virtual std::vector<std::string> UpsNames() const = 0;
    // False when no unit has that name.
    virtual bool Unit(const std::string& upsName, UnitReadings* out) const = 0;
    // Every unit in UpsNames() order (LIST UPS): one pass where the source
    // can make it one.
    virtual std::vector<UnitReadings> AllUnits() const {
        std::vector<UnitReadings> all;
        for (const std::string& name : UpsNames()) {
            UnitReadings unit;
            if (Unit(name, &unit)) all.push_back(std::move(unit));
        }
        return all;
    }
    // AllUnits() where a source can leave each unit's signals out: what a
    // list of the units shows (name, description, table).
    virtual std::vector<UnitReadings> Roster() const { return AllUnits(); }
    // The unit of that name; its readings only when its version is not
    // `knownVersion` (or the source keeps none).
    virtual UnitState State(const std::string& upsName, uint64_t knownVersion) const {
        (void)knownVersion;
        auto unit = std::make_shared<UnitReadings>();
        UnitState state;
        state.found = Unit(upsName, unit.get());
        if (state.found) state.readings = std::move(unit);
        return state;
    }
};

}  // namespace varnex::upsd
