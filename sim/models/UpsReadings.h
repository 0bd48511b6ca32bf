// What a simulated UPS measures and reports, by bus address and by the number
// of answers the unit has given so far (its step). The UPS models lay these
// quantities out in the INFO of their answers, each in its own order.
//
// The story, by address a (so that tests can name their cases):
//   a divisible by 5          mains failed: on battery (supply mode 1), input
//                             and bypass at 0, battery discharging with a
//                             negative current, capacity 100 - 3a % (battery
//                             low below 50 %, so at address 20)
//   a divisible by 7 (not 5)  overloaded (load above 105 %), transferred to
//                             bypass (supply mode 2, inverter off)
//   a divisible by 3 (else)   equalising charge (battery state 1)
//   other addresses           online on the inverter, float charge
//   a divisible by 11         battery test running
//   a divisible by 17         fan fault, fan stopped
//   the inverter temperature is 38 + a C (over temperature above 52 C, from
//   address 15), the rectifier 35 + 0.8a C (over temperature above 50 C, from
//   address 19); the rated power is 10 kVA * (1 + (a - 1) % 4).
//
// Values move a little from answer to answer (a triangle of period 8 over the
// step), so a refreshed answer can be told from a cached one: voltages by up
// to 0.8 V, loads by 0.8 %, frequencies by 0.04 Hz, temperatures by 0.4 C,
// the remaining time by up to 4 minutes. Rated values, status and alarms do
// not move.
#pragma once
#include <string>

namespace varnex::sim {

// How a quantity is written into INFO: FLOAT 8 characters (an IEEE single,
// least significant byte first), WORD 4 characters (high byte first), BYTE 2.
enum class UpsField { Float, Word, Byte };

enum UpsQuantity : int {
    // input
    kInputVoltageA, kInputVoltageB, kInputVoltageC,
    kInputVoltageAB, kInputVoltageBC, kInputVoltageCA,
    kInputCurrentA, kInputCurrentB, kInputCurrentC,
    kInputFrequency, kInputPowerFactor,
    // bypass
    kBypassVoltageA, kBypassVoltageB, kBypassVoltageC,
    kBypassVoltageAB, kBypassVoltageBC, kBypassVoltageCA,
    kBypassCurrentA, kBypassCurrentB, kBypassCurrentC,
    kBypassFrequency,
    // output and load
    kOutputVoltageA, kOutputVoltageB, kOutputVoltageC,
    kOutputVoltageAB, kOutputVoltageBC, kOutputVoltageCA,
    kOutputCurrentA, kOutputCurrentB, kOutputCurrentC,
    kOutputFrequency, kOutputPowerFactor,
    kLoadA, kLoadB, kLoadC, kOutputLoad, kActivePower, kApparentPower,
    // battery and temperatures
    kBatteryVoltage, kBatteryCurrent, kBatteryCapacity, kBatteryRemaining,
    kBatteryTemperature, kBatteryCells, kDcBusVoltage,
    kInverterTemperature, kRectifierTemperature, kAmbientTemperature,
    // rated values and limits
    kRatedInputVoltage, kRatedOutputVoltage, kRatedFrequency, kRatedPower,
    kNominalBatteryVoltage, kBatteryLowLimit, kBatteryEndVoltage, kBatteryRatedCapacity, kOverloadLimit,
    kAmbientHighLimit,
    // status (bytes)
    kSupplyMode, kBatteryState, kRectifierOn, kInverterOn, kBypassOn, kBatteryTest,
    kMaintenanceBypass, kInputBreaker, kOutputBreaker, kBatteryBreaker, kFanRunning,
    // alarms (bytes: 00 normal, 01 on)
    kFirstAlarm,
    kAlarmMainsFailure = kFirstAlarm, kAlarmMainsVoltage, kAlarmMainsFrequency,
    kAlarmInputPhaseSequence, kAlarmBypassFailure, kAlarmBypassVoltage, kAlarmBypassFrequency,
    kAlarmBypassPhaseSequence, kAlarmBatteryLow, kAlarmBatteryExhausted,
    kAlarmBatteryDischarging, kAlarmBatteryTestFailed, kAlarmBatteryOverTemperature,
    kAlarmBatteryBreakerOpen, kAlarmOverload, kAlarmOnBypass, kAlarmOutputShort,
    kAlarmOutputVoltage, kAlarmInverterFault, kAlarmRectifierFault, kAlarmChargerFault,
    kAlarmStaticSwitchFault, kAlarmFanFault, kAlarmInverterOverTemperature,
    kAlarmRectifierOverTemperature, kAlarmAmbientOverTemperature, kAlarmDcBusOverVoltage,
    kAlarmDcBusUnderVoltage, kAlarmParallelLink, kAlarmEmergencyOff,
    kQuantityCount
};

// The name a command table gives the quantity ("Name"), its unit ("Unit":
// empty for a power factor, "code" for the supply mode (0 inverter, 1
// battery, 2 bypass) and the battery state (0 float, 1 equalising, 2
// discharging), "0/1" for on/off flags and alarms) and how it is written.
struct UpsQuantityInfo {
    const char* name;
    const char* unit;
    UpsField field;
};
const UpsQuantityInfo& QuantityInfo(UpsQuantity quantity);

struct UpsReadings {
    float value[kQuantityCount] = {};
    float operator[](UpsQuantity q) const { return value[q]; }
    bool AnyAlarm() const;
};

// What the unit at `address` reports in its answer number `step` (from 0).
UpsReadings UpsReadingsOf(int address, unsigned step);

// The INFO text of one answer: DATAFLAG (01 while an alarm is on, else 00),
// then each quantity as its field says.
std::string UpsInfo(const UpsReadings& readings, const UpsQuantity* fields, int count);
// The width in characters of a quantity's field.
int UpsFieldWidth(UpsQuantity quantity);

}  // namespace varnex::sim
