// The UPS of the "hipulse_u.ini" type: VER "11", CID1 "2A", units at
// addresses 1 to 20 (any other address stays silent), requests without INFO.
// Six CID2s, one per answer group; every answer carries DATAFLAG at 13 (01
// while an alarm is active), then its fields from 15 (UpsReadings.h tells
// what the units measure and how the values move from poll to poll):
//
// "41" input, 14 FLOAT at 15 + 8k:
//   k 0-2 phase voltages A B C, V      3-5 line voltages AB BC CA, V
//   6-8 currents A B C, A   9 frequency, Hz   10-12 power factors A B C
//   13 active power, kW
// "E1" output, 14 FLOAT at 15 + 8k:
//   0-2 voltages, V   3-5 currents, A   6 frequency, Hz   7-9 load per phase, %
//   10-12 active power per phase, kW   13 power factor
// "E2" bypass, inverter and battery, 16 FLOAT at 15 + 8k:
//   0-2 bypass voltages, V   3 bypass frequency, Hz   4-6 inverter voltages, V
//   7-9 inverter currents, A   10-11 DC bus +/-, V   12 battery voltage, V
//   13 battery current, A (negative: discharging)   14 capacity, %
//   15 remaining time, min
// "E3" temperatures and ratings, 7 FLOAT at 15 + 8k, then 10 WORD at 71 + 4j:
//   k 0 battery temperature, C   1 ambient temperature, C   2 rectifier
//   temperature, C   3 inverter temperature, C   4 apparent power, kVA
//   5-6 battery string +/-, V
//   j 0 cells   1 rated capacity, Ah   2 rated kVA   3 rated kW   4 rated output
//   voltage, V   5 rated output frequency, Hz   6 rated input voltage, V
//   7 rated battery voltage, V   8-9 bypass voltage high and low limits, V
// "43" status, 13 BYTE at 15 + 2k:
//   0 supply mode (0 inverter, 1 battery, 2 bypass)   1 battery state (0 float,
//   1 boost, 2 discharging)   2 rectifier on   3 inverter on   4 static switch on
//   bypass   5 output breaker closed   6 maintenance bypass closed   7 charger on
//   8 emergency power off   9 parallel operation   10 generator input
//   11 battery breaker closed   12 fans running
// "44" alarms, 60 BYTE at 15 + 2k (00 normal, 01 active): alarm k of UpsReadings
//   (0 mains voltage, 1 mains frequency, 6 rectifier off, 10 bypass voltage,
//   12 load on bypass, 16 inverter fault, 24 on battery, 25 battery low,
//   28 battery temperature high, 40 summary)
#pragma once
#include "sim/models/UpsGroupModel.h"

namespace varnex::sim {

// Any thread may call it (see UpsGroupModel).
class UpsHipulseModel : public UpsGroupModel {
public:
    UpsHipulseModel();
};

}  // namespace varnex::sim
