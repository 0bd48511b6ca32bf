// What a simulated precision air-conditioner measures and does, shared by the
// air-conditioner models (each lays the values out in its own answers).
//
// Every unit starts switched on with the temperature set point 22, 23 or 24 C
// ((address % 3) + 22) and the humidity set point 50 %RH. While it runs:
//   return air    set point + 1.0 + 0.1 * address C; addresses divisible by 4
//                 are in a cold room: set point - 1.5 C (heater on, compressor off)
//   return hum.   40 + 1.2 * address %RH (humidifier on below 45, dehumidifying
//                 above 55)
//   supply air    return air - 8 C while the compressor runs, return air + 4 C
//                 while the heater runs; supply humidity = return humidity
//                 + 10 while the humidifier runs, - 10 while dehumidifying
// A unit switched off runs nothing; its return air drifts to 27 + 0.1 * address C
// and its supply air equals its return air.
// Alarms: return air above 28 C or below 15 C, return humidity above 60 or
// below 42 %RH; filter clogged at addresses divisible by 6, water leak at 13.
//
// Commands (two characters): "10" switch on, "1F" switch off, two decimal
// digits 16 to 30: the temperature set point in C. Anything else is refused.
#pragma once
#include <mutex>
#include <string>

namespace varnex::sim {

struct AirReadings {
    bool on = false, compressor = false, fan = false, heater = false;
    bool humidifier = false, dehumidifying = false;
    float returnTemp = 0, returnHum = 0, supplyTemp = 0, supplyHum = 0;
    float tempSet = 0, humSet = 0, tempBand = 0, humBand = 0;
    float highTempLimit = 0, lowTempLimit = 0, highHumLimit = 0, lowHumLimit = 0;
    float outdoorTemp = 0, fanSpeed = 0, suctionPressure = 0, dischargePressure = 0;
    float voltage = 0, current = 0, humidifierCurrent = 0, heaterOutput = 0;
    int unitHours = 0, fanHours = 0, compressorHours = 0, heaterHours = 0;
    int humidifierHours = 0, compressorStarts = 0;
    bool highTemp = false, lowTemp = false, highHum = false, lowHum = false;
    bool filter = false, waterLeak = false;
    bool remote = true;  // the unit takes remote commands

    bool AnyAlarm() const;
    // DATAFLAG: "01" while an alarm is on, else "00".
    const char* DataFlag() const { return AnyAlarm() ? "01" : "00"; }
    // Bits 0-4: on, fan, compressor, heater, humidifier.
    int StateBits() const;
    // Bits 0-4: high temperature, low temperature, high humidity, low humidity, filter.
    int ClimateAlarmBits() const;
};

// The units of one line, addresses 1 to 20. Any thread may call it: one lock
// keeps the units.
class AirUnits {
public:
    static constexpr int kUnits = 20;

    AirUnits();
    // What the unit at `address` (1 to 20) reports now.
    AirReadings ReadingsOf(int address) const;
    // Carries out a command; false (and nothing changed) when it is refused.
    bool Command(int address, const std::string& command);
    // The last command the unit accepted ("" while none), and how many it took.
    std::string LastCommand(int address) const;
    int CommandsTaken(int address) const;

private:
    struct Unit {
        bool on = true;
        float tempSet = 22;
        float humSet = 50;
        std::string last;
        int taken = 0;
    };
    mutable std::mutex m_mutex;
    Unit m_units[kUnits];
};

}  // namespace varnex::sim
