// The precision air-conditioner on "dme3000.ini": VER "21", CID1 "60", units
// at addresses 1 to 20 (any other address stays silent), what they measure
// and do as AirUnits says. Read requests carry no INFO; their answers, INFO
// from position 13 (a byte is 2 characters, a WORD 4, a FLOAT 8):
//
// "42" analog values, INFO 34 characters
//   13 DATAFLAG (byte: 01 while an alarm is on)
//   15 return air temperature, C      23 return air humidity, %RH
//   31 supply air temperature, C      39 supply air humidity, %RH
// "47" parameters, INFO 48 characters, FLOATs
//   13 temperature set point, C       21 humidity set point, %RH
//   29 temperature band, C            37 humidity band, %RH
//   45 high temperature alarm limit   53 low temperature alarm limit, C
// "80" running hours, INFO 24 characters, WORDs
//   13 unit   17 fan   21 compressor   25 heater   29 humidifier (hours)
//   33 compressor starts
// "44" states and alarms, INFO 12 characters, bytes of bits (bits 0-4 only)
//   13 DATAFLAG (bit 0: any alarm)
//   15 states: unit on, fan, compressor, heater, humidifier
//   17 more states: dehumidifying, remote control enabled
//   19 climate alarms: return air above its limit, below its limit,
//      humidity above 60 %RH, below 42 %RH, filter clogged
//   21 equipment alarms: compressor high pressure, compressor low pressure,
//      fan overload, heater overheat, humidifier fault (a healthy unit: none)
//   23 room alarms: water leak, power fault, smoke, airflow loss, sensor fault
// "45" remote control: INFO two characters, a command of AirUnits ("10" on,
//   "1F" off, "16".."30" temperature set point); RTN "00" with no INFO when
//   it is carried out, RTN "06" when it is refused (nothing changes).
// Another CID2 gets RTN "04".
#pragma once
#include <string>

#include "sim/models/AirUnitModel.h"

namespace varnex::sim {

// Any thread may call it: what changes is in its AirUnits, under their lock.
class DataMate3000Model : public AirUnitModel {
public:
    static constexpr const char* kAnalog = "42";
    static constexpr const char* kParameters = "47";
    static constexpr const char* kHours = "80";
    static constexpr const char* kStatus = "44";
    static constexpr const char* kControl = "45";

    DataMate3000Model();

    std::string AnalogInfo(int address) const;
    std::string ParameterInfo(int address) const;
    std::string HoursInfo(int address) const;
    std::string StatusInfo(int address) const;
};

}  // namespace varnex::sim
