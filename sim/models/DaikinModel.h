// The precision air-conditioner on "daikin.ini": VER "20", CID1 "60", units
// at addresses 1 to 20 (any other address stays silent), what they measure
// and do as AirUnits says. Read requests carry no INFO; their answers, INFO
// from position 13 (a byte is 2 characters, a FLOAT 8):
//
// "42" analog values, INFO 50 characters
//   13 DATAFLAG (byte: 01 while an alarm is on)
//   15 return air temperature, C      23 return air humidity, %RH
//   31 supply air temperature, C      39 supply air humidity, %RH
//   47 temperature set point, C       55 humidity set point, %RH
// "43" switch states, INFO 4 characters
//   13 DATAFLAG   15 states (byte, bits 0-4: unit on, fan, compressor, heater,
//   humidifier)
// "44" alarms, INFO 4 characters
//   13 DATAFLAG   15 alarm bits (byte, bits 0-4: return air above 28 C, below
//   15 C, humidity above 60 %RH, below 42 %RH, filter clogged)
// "45" remote control: INFO two characters, a command of AirUnits ("10" on,
//   "1F" off, "16".."30" temperature set point); RTN "00" with no INFO when
//   it is carried out, RTN "06" when it is refused (nothing changes).
// Another CID2 gets RTN "04".
#pragma once
#include <string>

#include "sim/models/AirUnitModel.h"

namespace varnex::sim {

// Any thread may call it: what changes is in its AirUnits, under their lock.
class DaikinModel : public AirUnitModel {
public:
    static constexpr const char* kAnalog = "42";
    static constexpr const char* kStates = "43";
    static constexpr const char* kAlarms = "44";
    static constexpr const char* kControl = "45";

    DaikinModel();

    std::string AnalogInfo(int address) const;
    std::string StateInfo(int address) const;
    std::string AlarmInfo(int address) const;
};

}  // namespace varnex::sim
