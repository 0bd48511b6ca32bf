// What a simulated three-phase online UPS measures and reports, shared by the
// UPS models: every quantity has a name and a unit (as the command tables
// name them) and a value that depends on the unit's address and on how many
// answers of that kind the unit has given ("step"), so that values move a
// little from poll to poll and tests can still name them.
//
// The units tell a story by address:
//   address divisible by 5           mains failure: no input, on battery, discharging
//   divisible by 7 (and not by 5)    inverter fault: load on the static bypass
//   the others                       on inverter, battery float-charging
// The load rises with the address (25 % + 3 % per address); the battery
// temperature too (above its 35 C limit from address 18); units on battery
// lose 4 % capacity per address (battery low below 25 %: address 20).
// Status and alarms depend on the address only; measured values swing by a
// small amount around their level with the step (period 8).
#pragma once

namespace varnex::sim {

enum UpsQuantity : int {
    // input
    kInVoltA, kInVoltB, kInVoltC, kInLineAB, kInLineBC, kInLineCA,
    kInCurA, kInCurB, kInCurC, kInFreq, kInPfA, kInPfB, kInPfC, kInKwTotal,
    // bypass and inverter
    kBypVoltA, kBypVoltB, kBypVoltC, kBypFreq,
    kInvVoltA, kInvVoltB, kInvVoltC, kInvFreq, kInvCurA, kInvCurB, kInvCurC,
    kDcBusPos, kDcBusNeg, kRectTemp, kInvTemp,
    // output
    kOutVoltA, kOutVoltB, kOutVoltC, kOutCurA, kOutCurB, kOutCurC, kOutFreq,
    kLoadA, kLoadB, kLoadC, kOutKwA, kOutKwB, kOutKwC, kOutKvaTotal, kOutPf,
    // battery and environment
    kBattVolt, kBattCur, kBattCapacity, kBattRemain, kBattTemp, kAmbientTemp,
    kBattStringPos, kBattStringNeg,
    // ratings and limits
    kBattCells, kRatedAh, kRatedKva, kRatedKw, kRatedOutVolt, kRatedOutFreq, kRatedInVolt,
    kRatedBattVolt, kBypassHigh, kBypassLow,
    // status: 0/1 unless the name says otherwise
    kSupplyMode,      // 0 inverter, 1 battery, 2 bypass
    kBattState,       // 0 float charge, 1 boost charge, 2 discharging
    kRectifierOn, kInverterOn, kStaticSwitchBypass, kOutputBreaker, kMaintBypass, kChargerOn,
    kEpoActive, kParallelMode, kGeneratorInput, kBattBreaker, kFanRunning,
    // alarms: 0 normal, 1 active
    kAlarmFirst,
    kAlarmLast = kAlarmFirst + 68,
    kUpsQuantityCount
};

constexpr int kUpsAlarmCount = kAlarmLast - kAlarmFirst + 1;  // 69

// A few alarms by name (the others stay normal in every unit).
enum UpsAlarm : int {
    kAlarmMainsVoltage = kAlarmFirst + 0,
    kAlarmMainsFrequency = kAlarmFirst + 1,
    kAlarmRectifierOff = kAlarmFirst + 6,
    kAlarmBypassActive = kAlarmFirst + 12,
    kAlarmInverterFault = kAlarmFirst + 16,
    kAlarmOnBattery = kAlarmFirst + 24,
    kAlarmBatteryLow = kAlarmFirst + 25,
    kAlarmBatteryTemp = kAlarmFirst + 28,
    kAlarmSummary = kAlarmFirst + 40,
};

struct UpsQuantityInfo {
    const char* name;
    const char* unit;  // "" for states, flags and counts
};

// Name and unit of a quantity (a name of its own for each of the 69 alarms).
const UpsQuantityInfo& UpsQuantityOf(int quantity);

struct UpsReadings {
    float value[kUpsQuantityCount] = {};
    float operator[](int quantity) const { return value[quantity]; }
    bool AnyAlarm() const;
};

// What the unit at `address` reports in its answer number `step` (0 first).
UpsReadings UpsReadingsOf(int address, int step);

}  // namespace varnex::sim
