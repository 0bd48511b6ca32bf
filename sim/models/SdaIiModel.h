// The air-conditioning unit with the STX/ETX letter protocol, units at
// addresses 1 to 20 (any other address stays silent). Requests:
//   STX "L" ADR ETX            status: the 25-byte answer below
//   STX "R" ADR FUNID ETX      one reading by function number: 13 bytes
//   STX "O" ADR ETX            switch the unit on   } reply STX letter ADR ACK ETX
//   STX "F" ADR ETX            switch the unit off  } (6 bytes)
// ADR and FUNID are two hexadecimal digits. A request it cannot take (other
// letter, unknown function number, bad digits) gets no answer.
//
// L answer, by position:
//   0 STX   1 "L"   2 ADR (2)   4 return air temperature, C (4 digits)
//   8 return air humidity, %RH (4)   12 run states (2)   14 alarms 1 (2)
//   16 alarms 2 (2)   18 alarms 3 (2)   20 "00"   22 sum check (2)   24 ETX
// R answer: 0 STX  1 "R"  2 ADR (2)  4 FUNID (2)  6 value (4)  10 sum check  12 ETX
// The sum check is the sum of the bytes from position 1 up to it, mod 256,
// as two upper-case hexadecimal digits.
//
// What the units measure and do is AirUnits': temperatures and humidities
// in whole C and %RH.
// Run states: bit 0 running, 1 fan, 2 compressor 1, 3 compressor 2,
// 4 heater 1, 5 heater 2, 6 humidifier, 7 dehumidifying.
// Alarms 1: 0 high return-air temperature, 1 low return-air temperature,
// 2 high humidity, 3 low humidity, 4 compressor 1 high pressure,
// 5 compressor 1 low pressure, 6 compressor 2 high pressure,
// 7 compressor 2 low pressure.
// Alarms 2: 0 airflow loss, 1 fan overload, 2 heater overheat, 3 humidifier
// without water, 4 humidifier over current, 5 filter clogged, 6 water under
// the floor, 7 smoke.
// Alarms 3: 0 supply phase loss, 1 supply voltage out of range, 2 supply-air
// sensor fault, 3 return-air sensor fault, 4 humidity sensor fault, 5 remote
// shutdown, 6 controller fault, 7 any alarm.
// (The simulated units have one compressor and one heater stage, and only
// the alarms AirUnits knows.)
// Function numbers: 1 supply air temperature (C), 2 supply air humidity
// (%RH), 3 temperature set point (C), 4 humidity set point (%RH), 5 fan speed
// (%), 6 outdoor temperature (C).
//
// O and F are AirUnits' commands "10" and "1F". Faults: badChecksum spoils
// the sum check of L and R answers.
#pragma once
#include <string>

#include "sim/DeviceModel.h"
#include "sim/models/AirUnit.h"

namespace varnex::sim {

// The values of the answers, from what a unit reports.
struct SdaReadings {
    int returnTemperature = 0, returnHumidity = 0;
    int supplyTemperature = 0, supplyHumidity = 0;
    int temperatureSetPoint = 0, humiditySetPoint = 0;
    int fanSpeed = 0, outdoorTemperature = 0;
    int runStates = 0, alarms1 = 0, alarms2 = 0, alarms3 = 0;

    // The reading of a function number, or -1 for a number the unit lacks.
    int Function(int funid) const;
};

SdaReadings SdaReadingsOf(const AirReadings& readings);

// Any thread may call it: what changes is in its AirUnits, under their lock.
class SdaIiModel : public DeviceModel {
public:
    RequestFraming Framing() const override;

    // The unit's answers as it would give them now, without faults.
    std::string StatusAnswer(int address) const;
    std::string FunctionAnswer(int address, int funid) const;
    SdaReadings ReadingsOf(int address) const { return SdaReadingsOf(m_units.ReadingsOf(address)); }

    AirUnits& Units() { return m_units; }
    const AirUnits& Units() const { return m_units; }

protected:
    int AddressOf(const std::string& request) const override;
    std::string Answer(const std::string& request, const Faults& faults) override;

private:
    AirUnits m_units;
};

}  // namespace varnex::sim
