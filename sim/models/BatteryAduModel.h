// The battery monitoring unit: VER "20", CID1 "46", units at addresses 1 to
// 20 (any other address stays silent). Its answers, INFO from position 13:
//
// "42" analog values, INFO 438 characters
//   13 DATAFLAG (byte: 01 while an alarm is on)      15 number of cells M (byte, 18 = 24)
//   17 + 8k  cell k+1 voltage, V, k = 0..23          209 string voltage, V
//   217 string current, A (negative: discharging)    225 ambient temperature, C
//   233 pilot cell temperature, C                    241 + 8k cell k+1 internal resistance, mOhm
//   433 state of charge, %                           441 remaining capacity, Ah
//   449 battery state (byte: 00 float charge, 01 equalising charge, 02 discharging)
// "44" alarms, INFO 66 characters, all bytes; each alarm 00 normal, 01 below
// its low limit, 02 above its high limit
//   13 DATAFLAG   15 M   17 + 2k cell k+1 voltage alarm   65 string voltage
//   67 string current   69 ambient temperature   71 pilot temperature
//   73 number of further alarms (02)   75 fuse   77 cell sensor link
// "47" parameters, INFO 50 characters
//   13 cell voltage high limit   21 cell voltage low limit   29 string voltage high limit
//   37 string voltage low limit  45 ambient temperature high limit
//   53 rated capacity, Ah        61 M (byte)
// The other fields are FLOAT (8 characters); a byte is 2 characters.
// Any INFO in the request is accepted; another CID2 gets RTN "04".
//
// The values differ by address and never change, so tests can name them:
// addresses divisible by 6 are discharging (string voltage below its low
// limit: alarm 01), by 7 (and not 6) equalising, the rest float-charging;
// the ambient temperature rises with the address (above its limit from
// address 19: alarm 02); the rated capacity is 100 Ah * (1 + (address-1) % 5).
#pragma once
#include <string>

#include "sim/YdtModel.h"
#include "sim/models/BatteryReadings.h"

namespace varnex::sim {

using BatteryReadings = BatteryCellReadings<24>;

// What the unit at `address` measures and reports.
BatteryReadings BatteryReadingsOf(int address);

// Any thread may call it: its answers depend on the address only.
class BatteryAduModel : public YdtModel {
public:
    static constexpr const char* kAnalog = "42";
    static constexpr const char* kAlarms = "44";
    static constexpr const char* kParameters = "47";

    BatteryAduModel();

    // The INFO of each answer for the unit at `address`.
    static std::string AnalogInfo(int address);
    static std::string AlarmInfo(int address);
    static std::string ParameterInfo(int address);

protected:
    bool Reply(const YdtRequest& request, std::string* rtn, std::string* info) override;
};

}  // namespace varnex::sim
