// The air-conditioner on "m84c5z.ini": VER "20", CID1 "40", units at
// addresses 1 to 20 (any other address stays silent), what they measure as
// AirUnits says (they take no remote commands). Requests carry the INFO
// "FF" (any INFO is accepted); answers, INFO from position 13 (a byte is 2
// characters, a FLOAT 8):
//
// "43" switch states, INFO 6 characters, bytes of bits (bits 0-4 only)
//   13 DATAFLAG (01 while an alarm is on)
//   15 states: unit on, fan, compressor, heater, humidifier
//   17 more states: dehumidifying, remote control enabled (always 0 here)
// "44" alarms, INFO 8 characters, bytes of bits (bits 0-4 only)
//   13 DATAFLAG
//   15 climate alarms: return air above its limit, below its limit,
//      humidity above its limit, below its limit, filter clogged
//   17 equipment alarms: compressor high pressure, compressor low pressure,
//      fan overload, heater overheat, humidifier fault (a healthy unit: none)
//   19 room alarms: water leak, power fault, smoke, airflow loss, sensor fault
// "47" parameters, INFO 48 characters, FLOATs
//   13 temperature set point, C       21 humidity set point, %RH
//   29 high temperature alarm limit   37 low temperature alarm limit, C
//   45 high humidity alarm limit      53 low humidity alarm limit, %RH
// "42" analog values, INFO 98 characters
//   13 DATAFLAG, then FLOATs:
//   15 return air temperature, C      23 return air humidity, %RH
//   31 supply air temperature, C      39 supply air humidity, %RH
//   47 outdoor temperature, C         55 supply fan speed, %
//   63 suction pressure, bar          71 discharge pressure, bar
//   79 supply voltage, V              87 unit current, A
//   95 humidifier current, A          103 heater output, %
// Another CID2 gets RTN "04".
#pragma once
#include <string>

#include "sim/models/AirUnitModel.h"

namespace varnex::sim {

// Any thread may call it: what changes is in its AirUnits, under their lock.
class M84c5zModel : public AirUnitModel {
public:
    static constexpr const char* kStates = "43";
    static constexpr const char* kAlarms = "44";
    static constexpr const char* kParameters = "47";
    static constexpr const char* kAnalog = "42";

    M84c5zModel();

    std::string StateInfo(int address) const;
    std::string AlarmInfo(int address) const;
    std::string ParameterInfo(int address) const;
    std::string AnalogInfo(int address) const;
};

}  // namespace varnex::sim
