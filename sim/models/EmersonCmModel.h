// The air-conditioning unit on the binary bus, units at addresses 1 to 20
// (any other address stays silent). Requests are five bytes: (address - 1)
// XOR 0xF0, type, LBCount, Function, sum of the four (low 8 bits). A request
// whose sum does not match is not taken from the line.
//
// Data requests (type 0x05) are answered with 29 bytes: the address byte,
// 0x05, the Function, 25 bytes of the block, their sum. Blocks by Function:
//   0x20 operating data
//     3  settings: high four bits = temperature set point - 17 (C),
//        low four bits = (humidity set point - 42) / 2 (%RH)
//     4  run states: bit 0 unit on, 1 fan, 2 compressor 1, 3 compressor 2,
//        4 heater 1, 5 heater 2, 6 humidifier, 7 dehumidifying
//     5  return air temperature, 0.1 C, two BCD bytes (0x02 0x35 = 23.5 C)
//     7  return air humidity, 0.1 %RH, two BCD bytes
//     9  supply air temperature, 0.1 C, two BCD bytes
//   0x21 alarms
//     3  bit 0 high return-air temperature, 1 low return-air temperature,
//        2 high humidity, 3 low humidity, 4 compressor high pressure,
//        5 compressor low pressure, 6 airflow loss, 7 heater overload
//     4  bit 0 humidifier fault, 1 water under the floor, 2 filter clogged,
//        3 supply power fault, 4 smoke
// Another Function gets no answer. LBCount is not examined.
//
// Control requests (type 0x11) are answered with two bytes, the address
// byte and ACK (0x06), or NAK (0x15) for a Function the unit does not have:
//   0x01 unit on   0x02 unit off   0x03 alarm reset (taken; the simulated
//   alarms are not latched, so nothing changes)
// Requests of another type get no answer.
//
// What the units measure and do is AirUnits' (one compressor, one heater
// stage, only the alarms AirUnits knows); unit on and off are its commands
// "10" and "1F". Faults: badChecksum spoils the sum byte of data answers;
// rtn (two hexadecimal digits) replaces the status byte of control replies,
// "15" giving NAK on demand (a refused request changes nothing).
#pragma once
#include <mutex>
#include <string>

#include "sim/DeviceModel.h"
#include "sim/models/AirUnit.h"

namespace varnex::sim {

// The values of the answers, from what a unit reports.
struct EmersonReadings {
    int temperatureSetPoint = 0, humiditySetPoint = 0;  // C, %RH
    int returnTemperature = 0, returnHumidity = 0;      // 0.1 C, 0.1 %RH
    int supplyTemperature = 0;                          // 0.1 C
    int runStates = 0, alarms1 = 0, alarms2 = 0;
};

EmersonReadings EmersonReadingsOf(const AirReadings& readings);

// Any thread may call it: the units are under their own lock, the control count
// under its.
class EmersonCmModel : public DeviceModel {
public:
    static constexpr int kOperating = 0x20;
    static constexpr int kAlarms = 0x21;
    static constexpr int kUnitOn = 0x01;
    static constexpr int kUnitOff = 0x02;
    static constexpr int kAlarmReset = 0x03;

    RequestFraming Framing() const override;

    // The 29-byte answer of a block, without faults; empty for an unknown Function.
    static std::string DataAnswer(int address, int function, const EmersonReadings& readings);
    EmersonReadings ReadingsOf(int address) const { return EmersonReadingsOf(m_units.ReadingsOf(address)); }

    AirUnits& Units() { return m_units; }
    const AirUnits& Units() const { return m_units; }
    // Control requests the unit took so far.
    int ControlsTaken() const;

protected:
    int AddressOf(const std::string& request) const override;
    std::string Answer(const std::string& request, const Faults& faults) override;

private:
    std::string Control(int address, int function, const Faults& faults);

    AirUnits m_units;
    mutable std::mutex m_countLock;
    int m_nControls = 0;
};

}  // namespace varnex::sim
