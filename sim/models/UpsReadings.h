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
// Units at an address divisible by 8 (and not by 5) boost-charge; those at an
// address divisible by 11 run a battery test.
// Status and alarms depend on the address only; measured values swing by a
// small amount around their level with the step (period 8).
#pragma once

#include "sim/Faults.h"

namespace varnex::sim {

enum UpsQuantity : int {
    // input
    kInVoltA, kInVoltB, kInVoltC, kInLineAB, kInLineBC, kInLineCA,
    kInCurA, kInCurB, kInCurC, kInFreq, kInPfA, kInPfB, kInPfC, kInKwTotal,
    kInPf,  // the mean of the three phases
    // bypass and inverter
    kBypVoltA, kBypVoltB, kBypVoltC, kBypFreq,
    kBypLineAB, kBypLineBC, kBypLineCA, kBypCurA, kBypCurB, kBypCurC,
    kInvVoltA, kInvVoltB, kInvVoltC, kInvFreq, kInvCurA, kInvCurB, kInvCurC,
    kDcBusPos, kDcBusNeg, kDcBus, kRectTemp, kInvTemp,
    // output
    kOutVoltA, kOutVoltB, kOutVoltC, kOutCurA, kOutCurB, kOutCurC, kOutFreq,
    kLoadA, kLoadB, kLoadC, kOutKwA, kOutKwB, kOutKwC, kOutKvaTotal, kOutPf,
    kOutLineAB, kOutLineBC, kOutLineCA,
    kOutLoad,    // the highest phase
    kOutKwTotal,
    // battery and environment
    kBattVolt, kBattCur, kBattCapacity, kBattRemain, kBattTemp, kAmbientTemp,
    kBattStringPos, kBattStringNeg,
    // ratings and limits
    kBattCells, kRatedAh, kRatedKva, kRatedKw, kRatedOutVolt, kRatedOutFreq, kRatedInVolt,
    kRatedBattVolt, kBypassHigh, kBypassLow,
    kBattLowLimit, kBattEndVolt, kOverloadLimit, kAmbientHighLimit,
    // status: 0/1 unless the name says otherwise
    kSupplyMode,      // 0 inverter, 1 battery, 2 bypass
    kBattState,       // 0 float charge, 1 boost charge, 2 discharging
    kRectifierOn, kInverterOn, kStaticSwitchBypass, kOutputBreaker, kMaintBypass, kChargerOn,
    kEpoActive, kParallelMode, kGeneratorInput, kBattBreaker, kFanRunning,
    kBattTestRunning, kInputBreaker,
    // alarms: 0 normal, 1 active
    kAlarmFirst,
    kAlarmLast = kAlarmFirst + 70,
    kUpsQuantityCount
};

constexpr int kUpsAlarmCount = kAlarmLast - kAlarmFirst + 1;  // 71

// Alarms by name (of these, only those the story above raises are ever active;
// the unnamed ones stay normal in every unit).
enum UpsAlarm : int {
    kAlarmMainsVoltage = kAlarmFirst + 0,
    kAlarmMainsFrequency = kAlarmFirst + 1,
    kAlarmInputPhaseSequence = kAlarmFirst + 2,
    kAlarmRectifierOff = kAlarmFirst + 6,
    kAlarmRectifierFault = kAlarmFirst + 7,
    kAlarmRectifierTemp = kAlarmFirst + 8,
    kAlarmBypassVoltage = kAlarmFirst + 10,
    kAlarmBypassFrequency = kAlarmFirst + 11,
    kAlarmBypassActive = kAlarmFirst + 12,
    kAlarmBypassPhaseSequence = kAlarmFirst + 13,
    kAlarmInverterFault = kAlarmFirst + 16,
    kAlarmInverterTemp = kAlarmFirst + 17,
    kAlarmOutputVoltage = kAlarmFirst + 20,
    kAlarmOverload = kAlarmFirst + 21,
    kAlarmOutputShort = kAlarmFirst + 23,
    kAlarmOnBattery = kAlarmFirst + 24,
    kAlarmBatteryLow = kAlarmFirst + 25,
    kAlarmBatteryEnd = kAlarmFirst + 26,
    kAlarmBatteryTemp = kAlarmFirst + 28,
    kAlarmBatteryBreakerOpen = kAlarmFirst + 30,
    kAlarmBatteryTestFailed = kAlarmFirst + 31,
    kAlarmChargerFault = kAlarmFirst + 32,
    kAlarmDcBusHigh = kAlarmFirst + 33,
    kAlarmDcBusLow = kAlarmFirst + 34,
    kAlarmFanFault = kAlarmFirst + 35,
    kAlarmAmbientTemp = kAlarmFirst + 36,
    kAlarmEmergencyOff = kAlarmFirst + 37,
    kAlarmSummary = kAlarmFirst + 40,
    kAlarmStaticSwitchFault = kAlarmFirst + 45,
    kAlarmParallelLink = kAlarmFirst + 60,
    kAlarmMainsFailure = kAlarmFirst + 69,
    kAlarmBypassFailure = kAlarmFirst + 70,
};

struct UpsQuantityInfo {
    const char* name;
    const char* unit;  // "" for states, flags and counts
};

// Name and unit of a quantity (a name of its own for each of the 71 alarms).
const UpsQuantityInfo& UpsQuantityOf(int quantity);

struct UpsReadings {
    float value[kUpsQuantityCount] = {};
    float operator[](int quantity) const { return value[quantity]; }
    bool AnyAlarm() const;
};

// What the unit at `address` reports in its answer number `step` (0 first).
// A supply other than kAsAddressSays puts any unit on battery as a mains
// failure does, its capacity at 80 % (kOnBattery) or 15 %, battery low (kLowBattery).
UpsReadings UpsReadingsOf(int address, int step, UpsSupply supply = UpsSupply::kAsAddressSays);

}  // namespace varnex::sim
