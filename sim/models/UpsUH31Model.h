// The UPS of "upsuh31.ini": VER "21", CID1 "2A", units at addresses 1 to 20.
// Requests carry no INFO (LENGTH 0000). Its answers, INFO from position 13;
// every INFO starts with DATAFLAG (byte at 13: 01 while an alarm is on):
//
// "41" analog values, INFO 162 characters, all FLOAT (8 characters)
//   15 input voltage A, V     23 input voltage B     31 input voltage C
//   39 input current A, A     47 input current B     55 input current C
//   63 input frequency, Hz
//   71 bypass voltage A, V    79 bypass voltage B    87 bypass voltage C
//   95 bypass frequency, Hz
//  103 output voltage A, V   111 output voltage B   119 output voltage C
//  127 output current A, A   135 output current B   143 output current C
//  151 output frequency, Hz  159 output power factor
//  167 output active power, kW
// "43" status, INFO 16 characters, bytes (2 characters)
//   15 supply mode (0 inverter, 1 battery, 2 bypass)   17 battery state
//   (0 float, 1 boost, 2 discharging)   19 rectifier on   21 inverter on
//   23 static switch on bypass   25 battery test running
//   27 maintenance bypass closed
// "44" alarms, INFO 38 characters, bytes (00 normal, 01 alarm)
//   15 mains failure   17 mains voltage out of range   19 mains frequency out
//   of range   21 input phase sequence wrong   23 bypass failure
//   25 bypass voltage out of range   27 bypass frequency out of range
//   29 battery low   31 battery exhausted   33 battery discharging
//   35 overload   37 load on bypass   39 output short circuit
//   41 inverter fault   43 rectifier fault   45 charger fault   47 fan fault
//   49 inverter over temperature
// "E2" load, battery and temperatures, INFO 104 characters
//   15 load A, %   23 load B   31 load C   39 output apparent power, kVA
//   47 battery voltage, V   55 battery current, A (negative: discharging)
//   63 battery capacity, %   71 battery remaining time (WORD, 4 characters,
//   high byte first), min   75 battery temperature, C   83 battery cells
//   (byte)   85 DC bus voltage, V   93 inverter temperature, C
//  101 rectifier temperature, C   109 ambient temperature, C
// "E1" output load (highest phase): 15 FLOAT, %
// "E3" rated output power: 15 FLOAT, kVA
// "E4" battery rated capacity: 15 FLOAT, Ah
//
// What the values are, by address, is told in UpsReadings.h; another CID2
// gets RTN "04".
#pragma once
#include "sim/models/UpsGroupModel.h"

namespace varnex::sim {

// Any thread may call it (see UpsGroupModel).
class UpsUH31Model : public UpsGroupModel {
public:
    UpsUH31Model();
};

}  // namespace varnex::sim
