/*
 * Simulates a set of air conditioners whose readings follow from the unit's address and a few
 * stored settings, so equal settings give equal numbers. Command changes the settings under the
 * mutex; ReadingsOf copies them under the same mutex and works on the copy. Its steps build on
 * each other: return air decides what runs, that decides supply air, pressures and current, and
 * the alarms compare return air with the limits.
 */
#include "sim/models/AirUnit.h"

namespace varnex::sim {

bool AirReadings::AnyAlarm() const {
    return highTemp || lowTemp || highHum || lowHum || filter || waterLeak;
}

int AirReadings::StateBits() const {
    // Cooling with the fan gives 1 + 2 + 4 = 7. Dehumidifying has no bit here.
    return (on ? 1 : 0) | (fan ? 2 : 0) | (compressor ? 4 : 0) | (heater ? 8 : 0) |
           (humidifier ? 16 : 0);
}

int AirReadings::ClimateAlarmBits() const {
    // The water leak has no bit here, so AnyAlarm can be true while this is 0.
    return (highTemp ? 1 : 0) | (lowTemp ? 2 : 0) | (highHum ? 4 : 0) | (lowHum ? 8 : 0) |
           (filter ? 16 : 0);
}

AirUnits::AirUnits() {
    // Spreads the setpoints by address: 23 for address 1, 24 for 2, 22 for 3, then again from 23.
    for (int i = 0; i < kUnits; ++i) m_units[i].tempSet = static_cast<float>(22 + (i + 1) % 3);
}

AirReadings AirUnits::ReadingsOf(int address) const {
    AirReadings r;
    if (address < 1 || address > kUnits) return r;
    Unit unit;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        unit = m_units[address - 1];
    }
    const float a = static_cast<float>(address);
    r.on = unit.on;
    r.tempSet = unit.tempSet;
    r.humSet = unit.humSet;
    r.tempBand = 1.0f;
    r.humBand = 5.0f;
    r.highTempLimit = 28.0f;
    r.lowTempLimit = 15.0f;
    r.highHumLimit = 60.0f;
    r.lowHumLimit = 42.0f;
    r.returnHum = 40.0f + 1.2f * a;
    if (r.on) {
        // Every fourth address sits below its setpoint and heats; the others sit above it and
        // cool. At first address 4 has 23 - 1.5 = 21.5 and address 1 has 23 + 1.1 = 24.1.
        r.returnTemp = address % 4 == 0 ? r.tempSet - 1.5f : r.tempSet + 1.0f + 0.1f * a;
        r.fan = true;
        r.compressor = r.returnTemp > r.tempSet;
        // The 1.0 here and the 5.0 below repeat tempBand and humBand as separate literals; change
        // them together to keep the reported bands true.
        r.heater = r.returnTemp < r.tempSet - 1.0f;
        r.humidifier = r.returnHum < r.humSet - 5.0f;
        r.dehumidifying = r.returnHum > r.humSet + 5.0f;
    } else {
        r.returnTemp = 27.0f + 0.1f * a;
    }
    r.supplyTemp = r.returnTemp + (r.compressor ? -8.0f : 0.0f) + (r.heater ? 4.0f : 0.0f);
    r.supplyHum = r.returnHum + (r.humidifier ? 10.0f : 0.0f) + (r.dehumidifying ? -10.0f : 0.0f);

    r.outdoorTemp = 30.0f + 0.2f * a;
    r.fanSpeed = r.fan ? 80.0f : 0.0f;
    r.suctionPressure = r.compressor ? 4.5f + 0.05f * a : 8.0f;
    r.dischargePressure = r.compressor ? 18.0f + 0.1f * a : 8.0f;
    r.voltage = 380.0f + static_cast<float>(address % 5);
    r.humidifierCurrent = r.humidifier ? 4.0f : 0.0f;
    r.heaterOutput = r.heater ? 100.0f : 0.0f;
    r.current = r.on ? 5.0f + (r.compressor ? 12.0f : 0.0f) + (r.heater ? 8.0f : 0.0f) +
                           r.humidifierCurrent
                     : 0.3f;

    // The counters depend on the address alone and do not advance while the simulator runs.
    r.unitHours = 1200 * address;
    r.fanHours = 1000 * address;
    r.compressorHours = 600 * address;
    r.heaterHours = 50 * address;
    r.humidifierHours = 120 * address;
    r.compressorStarts = 30 * address;

    // Alarms are judged for a stopped unit too. Address 1 has humidity 41.2, under the limit of
    // 42, so its lowHum is set either way.
    r.highTemp = r.returnTemp > r.highTempLimit;
    r.lowTemp = r.returnTemp < r.lowTempLimit;
    r.highHum = r.returnHum > r.highHumLimit;
    r.lowHum = r.returnHum < r.lowHumLimit;
    r.filter = address % 6 == 0;
    r.waterLeak = address == 13;
    return r;
}

bool AirUnits::Command(int address, const std::string& command) {
    if (address < 1 || address > kUnits || command.size() != 2) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    Unit& unit = m_units[address - 1];
    if (command == "10") {
        unit.on = true;
    } else if (command == "1F") {
        unit.on = false;
    } else if (command[0] >= '0' && command[0] <= '9' && command[1] >= '0' && command[1] <= '9') {
        int point = (command[0] - '0') * 10 + (command[1] - '0');
        // "24" sets 24 degrees. A refused command returns before the last command and the count
        // change.
        if (point < 16 || point > 30) return false;
        unit.tempSet = static_cast<float>(point);
    } else {
        return false;
    }
    unit.last = command;
    ++unit.taken;
    return true;
}

std::string AirUnits::LastCommand(int address) const {
    if (address < 1 || address > kUnits) return std::string();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so a later Command cannot alter it.
    return m_units[address - 1].last;
}

int AirUnits::CommandsTaken(int address) const {
    if (address < 1 || address > kUnits) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_units[address - 1].taken;
}

}  // namespace varnex::sim
