// What a simulated battery monitoring unit measures, shared by the battery
// monitor models (each lays the values out in its own answers). A unit watches
// one string of cells; what it reports depends on its address only, in the
// way its BatteryStory sets out (a "line" is base + slope * address):
//   state         discharging at addresses divisible by `dischargingEvery`,
//                 equalising at those divisible by `equalisingEvery` (and not
//                 discharging), float-charging at the others
//   cell k        the cell line of the state + cellStep * (k % cellPeriod) V;
//                 one weak cell may be set
//   resistance    its line + resistanceStep * (k % resistancePeriod) mOhm
//   current       the line of the state, A, negative while discharging
//   charge        discharging: 100 - chargeDrop * address %; else 100 %
//   temperatures  the ambient line, C, the pilot cell pilotRise above it
//   capacity      capacityStep * (1 + (address - 1) % capacityPeriod) Ah
// Each alarm is 0 normal, 1 below its low limit, 2 above its high limit
// (the current: above currentShare of the rated capacity, either way).
#pragma once

namespace varnex::sim {

// A value that rises with the address.
struct BatteryLine {
    float base = 0, slope = 0;
    float At(float address) const { return base + slope * address; }
};

// The numbers that make one battery monitor's units.
struct BatteryStory {
    int dischargingEvery = 1, equalisingEvery = 1;

    float cellHigh = 0, cellLow = 0, stringHigh = 0, stringLow = 0;
    float ambientHigh = 0, pilotHigh = 0;
    float capacityStep = 0;
    int capacityPeriod = 1;
    float currentShare = 0;  // the current limit, as a share of the capacity

    BatteryLine floatCell, dischargingCell, equalisingCell;
    float cellStep = 0;
    int cellPeriod = 1;
    int weakAddress = 0, weakCell = -1;  // the weak cell (-1: none) and its voltage
    float weakVoltage = 0;
    BatteryLine resistance;
    float resistanceStep = 0;
    int resistancePeriod = 1;

    BatteryLine floatCurrent, equalisingCurrent, dischargingCurrent;  // magnitudes
    float chargeDrop = 0;
    BatteryLine ambient;
    float pilotRise = 0;
};

// What one unit with a string of `Cells` cells reports.
template <int Cells>
struct BatteryCellReadings {
    static constexpr int kCells = Cells;

    float cellVoltage[kCells] = {};
    float cellResistance[kCells] = {};
    float stringVoltage = 0, current = 0, ambient = 0, pilot = 0;
    float stateOfCharge = 0, remaining = 0;
    int state = 0;  // 0 float charge, 1 equalising charge, 2 discharging

    float cellHigh = 0, cellLow = 0, stringHigh = 0, stringLow = 0;
    float ambientHigh = 0, pilotHigh = 0, currentHigh = 0, capacity = 0;

    int cellAlarm[kCells] = {};
    int stringAlarm = 0, currentAlarm = 0, ambientAlarm = 0, pilotAlarm = 0;
    int fuseAlarm = 0, linkAlarm = 0;

    bool AnyAlarm() const;
    // DATAFLAG: "01" while an alarm is on, else "00".
    const char* DataFlag() const { return AnyAlarm() ? "01" : "00"; }
};

// What the unit at `address` of a monitor with this story measures and
// reports (made for strings of 20 and of 24 cells).
template <int Cells>
BatteryCellReadings<Cells> BatteryCellReadingsOf(const BatteryStory& story, int address);

}  // namespace varnex::sim
