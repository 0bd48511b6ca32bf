// The UPS of "ul33.ini": VER "17", CID1 "2A", units at addresses 1 to 20.
// Requests carry INFO "01" (any INFO is accepted). Its answers, INFO from
// position 13; every INFO starts with DATAFLAG (byte at 13: 01 while an alarm
// is on); fields are FLOAT (8 characters) unless named otherwise:
//
// "42" input, INFO 90 characters
//   15 voltage A, V   23 voltage B   31 voltage C   39 line voltage AB, V
//   47 line voltage BC   55 line voltage CA   63 current A, A   71 current B
//   79 current C   87 frequency, Hz   95 power factor
// "E1" bypass, INFO 58 characters
//   15 voltage A, V   23 voltage B   31 voltage C   39 current A, A
//   47 current B   55 current C   63 frequency, Hz
// "E2" output, INFO 66 characters
//   15 voltage A, V   23 voltage B   31 voltage C   39 current A, A
//   47 current B   55 current C   63 frequency, Hz   71 power factor
// "E3" load, INFO 42 characters
//   15 load A, %   23 load B   31 load C   39 active power, kW
//   47 apparent power, kVA
// "E4" battery, INFO 48 characters
//   15 voltage, V   23 current, A (negative: discharging)   31 capacity, %
//   39 remaining time (WORD, 4 characters, high byte first), min
//   43 temperature, C   51 cells (byte)   53 DC bus voltage, V
// "E5" temperatures, INFO 26 characters
//   15 inverter, C   23 rectifier, C   31 ambient, C
// "43" status, INFO 24 characters, bytes (2 characters)
//   15 supply mode (0 inverter, 1 battery, 2 bypass)   17 battery state
//   (0 float, 1 boost, 2 discharging)   19 rectifier on   21 inverter on
//   23 static switch on bypass   25 battery test running
//   27 maintenance bypass closed   29 input breaker closed
//   31 output breaker closed   33 battery breaker closed   35 fan running
// "E6" line voltages, INFO 50 characters
//   15 output AB, V   23 output BC   31 output CA   39 bypass AB
//   47 bypass BC   55 bypass CA
// "44" alarms, INFO 62 characters, bytes (00 normal, 01 alarm), from 15 in
//   steps of 2: mains failure, mains voltage out of range, mains frequency out
//   of range, input phase sequence wrong, bypass failure, bypass voltage out
//   of range, bypass frequency out of range, bypass phase sequence wrong (29),
//   battery low, battery exhausted, battery discharging, battery test failed,
//   battery over temperature, battery breaker open, overload (43), load on
//   bypass, output short circuit, output voltage out of range, inverter
//   fault, rectifier fault, charger fault, static switch fault (57), fan
//   fault, inverter over temperature, rectifier over temperature, ambient over
//   temperature, DC bus over voltage, DC bus under voltage, parallel link
//   fault, emergency power off (73)
// "47" rated values and limits, INFO 82 characters
//   15 rated input voltage, V   23 rated output voltage, V   31 rated
//   frequency, Hz   39 rated output power, kVA   47 nominal battery voltage, V
//   55 battery low voltage limit, V   63 battery end of discharge voltage, V
//   71 battery rated capacity, Ah   79 overload limit, %
//   87 ambient temperature high limit, C
//
// What the values are, by address, is told in UpsReadings.h; another CID2
// gets RTN "04".
#pragma once
#include "sim/models/UpsGroupModel.h"

namespace varnex::sim {

// Any thread may call it (see UpsGroupModel).
class UL33Model : public UpsGroupModel {
public:
    UL33Model();
};

}  // namespace varnex::sim
