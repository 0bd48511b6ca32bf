// The second battery monitoring unit, on "Battery2000.ini": VER "20", CID1
// "46", units at addresses 1 to 20 (any other address stays silent). Every
// request has CID2 "41" (another CID2 gets RTN "04") and carries its command
// in INFO, two characters (another command gets RTN "06"). Answers, INFO
// from position 13 (a byte is 2 characters, a FLOAT 8):
//
// "42" analog values, INFO 372 characters
//   13 DATAFLAG (byte: 01 while an alarm is on)   15 number of cells M (byte, 14 = 20)
//   17 string voltage, V          25 string current, A (negative: discharging)
//   33 ambient temperature, C     41 pilot cell temperature, C
//   49 state of charge, %         57 remaining capacity, Ah
//   65 + 8k   cell k+1 voltage, V, k = 0..19
//   225 + 8k  cell k+1 internal resistance, mOhm, k = 0..19
// "44" alarms and limits, INFO 116 characters
//   13 DATAFLAG   15 M; alarm bytes, each 00 normal, 01 below its low limit,
//   02 above its high limit:
//   17 string voltage   19 string current   21 ambient   23 pilot
//   25 + 2k cell k+1 voltage, k = 0..19     65 fuse   67 cell sensor link
//   then FLOATs: 69 cell voltage high limit   77 cell voltage low limit
//   85 string voltage high limit   93 string voltage low limit
//   101 ambient temperature high limit   109 current high limit, A
//   117 rated capacity, Ah
//   and bytes: 125 M   127 battery state (00 float charge, 01 equalising
//   charge, 02 discharging)
//
// The values differ by address and never change: addresses divisible by 5
// are discharging (string voltage below its low limit: alarm 01), by 8 (and
// not 5) equalising, the rest float-charging; the ambient temperature rises
// with the address (above its limit from address 19: alarm 02); cell 3 of
// address 11 is weak (below its low limit: alarm 01); the rated capacity is
// 50 Ah * (1 + (address-1) % 4).
#pragma once
#include <string>

#include "sim/YdtModel.h"
#include "sim/models/BatteryReadings.h"

namespace varnex::sim {

using Battery2000Readings = BatteryCellReadings<20>;

Battery2000Readings Battery2000ReadingsOf(int address);

// Any thread may call it: its answers depend on the address only.
class BatteryAdu2000Model : public YdtModel {
public:
    static constexpr const char* kCid2 = "41";
    static constexpr const char* kAnalog = "42";
    static constexpr const char* kAlarms = "44";

    BatteryAdu2000Model();

    static std::string AnalogInfo(int address);
    static std::string AlarmInfo(int address);

protected:
    bool Reply(const YdtRequest& request, std::string* rtn, std::string* info) override;
};

}  // namespace varnex::sim
