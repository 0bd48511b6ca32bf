#include "sim/models/UpsUH31Model.h"

namespace varnex::sim {

UpsUH31Model::UpsUH31Model()
    : UpsModel("21", "2A",
               {
                   {"41",
                    {kInputVoltageA, kInputVoltageB, kInputVoltageC, kInputCurrentA,
                     kInputCurrentB, kInputCurrentC, kInputFrequency, kBypassVoltageA,
                     kBypassVoltageB, kBypassVoltageC, kBypassFrequency, kOutputVoltageA,
                     kOutputVoltageB, kOutputVoltageC, kOutputCurrentA, kOutputCurrentB,
                     kOutputCurrentC, kOutputFrequency, kOutputPowerFactor, kActivePower}},
                   {"43",
                    {kSupplyMode, kBatteryState, kRectifierOn, kInverterOn, kBypassOn,
                     kBatteryTest, kMaintenanceBypass}},
                   {"44",
                    {kAlarmMainsFailure, kAlarmMainsVoltage, kAlarmMainsFrequency,
                     kAlarmInputPhaseSequence, kAlarmBypassFailure, kAlarmBypassVoltage,
                     kAlarmBypassFrequency, kAlarmBatteryLow, kAlarmBatteryExhausted,
                     kAlarmBatteryDischarging, kAlarmOverload, kAlarmOnBypass,
                     kAlarmOutputShort, kAlarmInverterFault, kAlarmRectifierFault,
                     kAlarmChargerFault, kAlarmFanFault, kAlarmInverterOverTemperature}},
                   {"E2",
                    {kLoadA, kLoadB, kLoadC, kApparentPower, kBatteryVoltage, kBatteryCurrent,
                     kBatteryCapacity, kBatteryRemaining, kBatteryTemperature, kBatteryCells,
                     kDcBusVoltage, kInverterTemperature, kRectifierTemperature,
                     kAmbientTemperature}},
                   {"E1", {kOutputLoad}},
                   {"E3", {kRatedPower}},
                   {"E4", {kBatteryRatedCapacity}},
               }) {}

}  // namespace varnex::sim
