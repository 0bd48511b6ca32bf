// The UPS of the "Paradigmups.ini" type: VER "26", CID1 "2A", units at
// addresses 1 to 20 (any other address stays silent), requests without INFO.
// Six CID2s, one per answer group; every answer carries DATAFLAG at 13 (01
// while an alarm is active), then its fields from 15 (UpsReadings.h tells
// what the units measure and how the values move from poll to poll):
//
// "41" input, 13 FLOAT at 15 + 8k:
//   k 0-2 phase voltages A B C, V      3-5 line voltages AB BC CA, V
//   6-8 currents A B C, A              9 frequency, Hz      10-12 power factors A B C
// "E1" bypass and inverter, 15 FLOAT at 15 + 8k:
//   0-2 bypass voltages, V   3 bypass frequency, Hz   4-6 inverter voltages, V
//   7 inverter frequency, Hz 8-10 inverter currents, A  11-12 DC bus +/-, V
//   13 rectifier temperature, C   14 inverter temperature, C
// "E2" output, 15 FLOAT at 15 + 8k:
//   0-2 voltages, V   3-5 currents, A   6 frequency, Hz   7-9 load per phase, %
//   10-12 active power per phase, kW   13 apparent power, kVA   14 power factor
// "E3" battery and ratings, 18 FLOAT at 15 + 8k:
//   0 battery voltage, V   1 battery current, A (negative: discharging)
//   2 capacity, %   3 remaining time, min   4 battery temperature, C
//   5 ambient temperature, C   6-7 battery string +/-, V   8 cells
//   9 rated capacity, Ah   10 rated kVA   11 rated kW   12 rated output voltage, V
//   13 rated output frequency, Hz   14 rated input voltage, V
//   15 rated battery voltage, V   16-17 bypass voltage high and low limits, V
// "43" status, 12 BYTE at 15 + 2k:
//   0 supply mode (0 inverter, 1 battery, 2 bypass)   1 battery state (0 float,
//   1 boost, 2 discharging)   2 rectifier on   3 inverter on   4 static switch on
//   bypass   5 output breaker closed   6 maintenance bypass closed   7 charger on
//   8 emergency power off   9 parallel operation   10 generator input
//   11 battery breaker closed
// "44" alarms, 69 BYTE at 15 + 2k (00 normal, 01 active): alarm k of UpsReadings
//   (0 mains voltage, 1 mains frequency, 6 rectifier off, 10 bypass voltage,
//   12 load on bypass, 16 inverter fault, 24 on battery, 25 battery low,
//   28 battery temperature high, 40 summary, 60-68 the parallel system)
#pragma once
#include "sim/models/UpsGroupModel.h"

namespace varnex::sim {

// Any thread may call it (see UpsGroupModel).
class ParadigmNxV260Model : public UpsGroupModel {
public:
    ParadigmNxV260Model();
};

}  // namespace varnex::sim
