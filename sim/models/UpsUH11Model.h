// The UPS of "upsuh11.ini": VER "21", CID1 "2A", units at addresses 1 to 20.
// Requests carry no INFO (LENGTH 0000). Its answers, INFO from position 13;
// every INFO starts with DATAFLAG (byte at 13: 01 while an alarm is on):
//
// "41" analog values, INFO 146 characters, all FLOAT (8 characters)
//   15 input voltage A, V     23 input voltage B     31 input voltage C
//   39 input frequency, Hz
//   47 bypass voltage A, V    55 bypass voltage B    63 bypass voltage C
//   71 bypass frequency, Hz
//   79 output voltage A, V    87 output voltage B    95 output voltage C
//  103 output current A, A   111 output current B   119 output current C
//  127 output frequency, Hz  135 output load (highest phase), %
//  143 battery voltage, V    151 battery current, A (negative: discharging)
// "43" status, INFO 14 characters, bytes (2 characters)
//   15 supply mode (0 inverter, 1 battery, 2 bypass)   17 battery state
//   (0 float, 1 boost, 2 discharging)   19 rectifier on   21 inverter on
//   23 static switch on bypass   25 battery test running
// "44" alarms, INFO 30 characters, bytes (00 normal, 01 alarm)
//   15 mains failure   17 mains voltage out of range   19 mains frequency out
//   of range   21 bypass failure   23 bypass voltage out of range
//   25 battery low   27 battery exhausted   29 battery discharging
//   31 overload   33 output short circuit   35 inverter fault
//   37 rectifier fault   39 fan fault   41 inverter over temperature
// "E1" battery capacity: 15 FLOAT, %
// "E2" battery remaining time: 15 WORD (4 characters, high byte first), min
// "E3" inverter temperature: 15 FLOAT, C
//
// What the values are, by address, is told in UpsReadings.h; another CID2
// gets RTN "04".
#pragma once
#include "sim/models/UpsGroupModel.h"

namespace varnex::sim {

// Any thread may call it (see UpsGroupModel).
class UpsUH11Model : public UpsGroupModel {
public:
    UpsUH11Model();
};

}  // namespace varnex::sim
