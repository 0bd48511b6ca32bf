#include "sim/models/UpsUH11Model.h"

namespace varnex::sim {

UpsUH11Model::UpsUH11Model()
    : UpsModel("21", "2A",
               {
                   {"41",
                    {kInputVoltageA, kInputVoltageB, kInputVoltageC, kInputFrequency,
                     kBypassVoltageA, kBypassVoltageB, kBypassVoltageC, kBypassFrequency,
                     kOutputVoltageA, kOutputVoltageB, kOutputVoltageC, kOutputCurrentA,
                     kOutputCurrentB, kOutputCurrentC, kOutputFrequency, kOutputLoad,
                     kBatteryVoltage, kBatteryCurrent}},
                   {"43",
                    {kSupplyMode, kBatteryState, kRectifierOn, kInverterOn, kBypassOn,
                     kBatteryTest}},
                   {"44",
                    {kAlarmMainsFailure, kAlarmMainsVoltage, kAlarmMainsFrequency,
                     kAlarmBypassFailure, kAlarmBypassVoltage, kAlarmBatteryLow,
                     kAlarmBatteryExhausted, kAlarmBatteryDischarging, kAlarmOverload,
                     kAlarmOutputShort, kAlarmInverterFault, kAlarmRectifierFault,
                     kAlarmFanFault, kAlarmInverterOverTemperature}},
                   {"E1", {kBatteryCapacity}},
                   {"E2", {kBatteryRemaining}},
                   {"E3", {kInverterTemperature}},
               }) {}

}  // namespace varnex::sim
