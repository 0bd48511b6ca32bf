// What the UPS-protocol listener knows of the units: the collector's unit
// state, read through this interface. An implementation answers from memory
// and never waits on a line.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace varnex::upsd {

// One signal's last read: code 0 is a good read, value the text the library returned.
struct Reading {
    int code = 0;
    std::string value;
};

// What the collector knows of one polled unit.
struct UnitReadings {
    std::string upsName;      // "<line>-<address>"
    std::string description;  // answered to GET UPSDESC
    std::string table;        // command-table name, e.g. "upsnxr.ini"
    bool stale = true;        // past its max-age, or never read well
    std::map<std::string, Reading> signals;  // by section name, "cmd-N"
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
};

}  // namespace varnex::upsd
