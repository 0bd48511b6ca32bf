// What the UPS-protocol listener knows of the units: the collector's unit
// state, read through this interface. An implementation answers from memory
// and never waits on a line.
#pragma once
#include <string>
#include <vector>

#include "service/Reading.h"

namespace varnex::upsd {

// A unit's readings as the collector's unit store holds them: a signal's
// value is current where its reading is good, and its number is parsed.
using service::Reading;
using service::UnitReadings;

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
};

}  // namespace varnex::upsd
