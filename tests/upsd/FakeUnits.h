// A UpsSource over units a test writes itself, and a small command table
// that maps them: input voltage, a supply mode, a battery-low alarm, a
// runtime in minutes, an unmapped temperature and an unmapped text.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "service/upsd/UpsSource.h"
#include "support/Readings.h"

namespace varnex::test {

inline const char kFakeTable[] = R"(; a UPS with a little of everything
[cmd-1]
Name=Input voltage
UpsVar=input.voltage input.L1-N.voltage

[cmd-2]
Name=Supply mode (0 inverter, 1 battery, 2 bypass)
UpsStatus=0:OL,1:OB,2:OL BYPASS

[cmd-3]
Name=Battery low
UpsStatus=LB

[cmd-4]
Name=Battery remaining time
UpsVar=battery.runtime
UpsScale=60

[cmd-5]
Name=Rectifier temperature

[cmd-6]
Name=Serial number
)";

// A table without any mapping key: not a UPS.
inline const char kAirTable[] = "[cmd-1]\nName=Return air temperature\n";

class FakeUnits : public upsd::UpsSource {
public:
    void Put(const upsd::UnitReadings& unit) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_units.count(unit.upsName) == 0) m_order.push_back(unit.upsName);
        m_units[unit.upsName] = unit;
    }
    std::vector<std::string> UpsNames() const override {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_order;
    }
    bool Unit(const std::string& name, upsd::UnitReadings* out) const override {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_units.find(name);
        if (found == m_units.end()) return false;
        *out = found->second;
        return true;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_order;
    std::map<std::string, upsd::UnitReadings> m_units;
};

// The UPS types of these tests: kFakeTable's "fake.ini" is one, "air.ini" is not.
inline bool IsFakeUpsType(const std::string& table) { return table == "fake.ini"; }

// A fresh unit of kFakeTable: on inverter, 230.4 V, 12 minutes left, 41.5 C.
inline upsd::UnitReadings HealthyFakeUnit(const std::string& name) {
    upsd::UnitReadings u;
    u.upsName = name;
    u.description = "Server room \"A\"";
    u.table = "fake.ini";
    u.stale = false;
    u.signals = {{"cmd-1", CurrentReading("230.400002")}, {"cmd-2", CurrentReading("0")},
                 {"cmd-3", CurrentReading("0")},          {"cmd-4", CurrentReading("12")},
                 {"cmd-5", CurrentReading("41.5")},       {"cmd-6", CurrentReading("SN 0042")}};
    return u;
}

}  // namespace varnex::test
