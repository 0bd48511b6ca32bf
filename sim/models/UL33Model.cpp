#include "sim/models/UL33Model.h"

namespace varnex::sim {
namespace {

std::vector<UpsQuantity> AllAlarms() {
    std::vector<UpsQuantity> alarms;
    for (int q = kFirstAlarm; q < kQuantityCount; ++q) alarms.push_back(static_cast<UpsQuantity>(q));
    return alarms;
}

}  // namespace

UL33Model::UL33Model()
    : UpsModel("17", "2A",
               {
                   {"42",
                    {kInputVoltageA, kInputVoltageB, kInputVoltageC, kInputVoltageAB,
                     kInputVoltageBC, kInputVoltageCA, kInputCurrentA, kInputCurrentB,
                     kInputCurrentC, kInputFrequency, kInputPowerFactor}},
                   {"E1",
                    {kBypassVoltageA, kBypassVoltageB, kBypassVoltageC, kBypassCurrentA,
                     kBypassCurrentB, kBypassCurrentC, kBypassFrequency}},
                   {"E2",
                    {kOutputVoltageA, kOutputVoltageB, kOutputVoltageC, kOutputCurrentA,
                     kOutputCurrentB, kOutputCurrentC, kOutputFrequency, kOutputPowerFactor}},
                   {"E3", {kLoadA, kLoadB, kLoadC, kActivePower, kApparentPower}},
                   {"E4",
                    {kBatteryVoltage, kBatteryCurrent, kBatteryCapacity, kBatteryRemaining,
                     kBatteryTemperature, kBatteryCells, kDcBusVoltage}},
                   {"E5", {kInverterTemperature, kRectifierTemperature, kAmbientTemperature}},
                   {"43",
                    {kSupplyMode, kBatteryState, kRectifierOn, kInverterOn, kBypassOn,
                     kBatteryTest, kMaintenanceBypass, kInputBreaker, kOutputBreaker,
                     kBatteryBreaker, kFanRunning}},
                   {"E6",
                    {kOutputVoltageAB, kOutputVoltageBC, kOutputVoltageCA, kBypassVoltageAB,
                     kBypassVoltageBC, kBypassVoltageCA}},
                   {"44", AllAlarms()},
                   {"47",
                    {kRatedInputVoltage, kRatedOutputVoltage, kRatedFrequency, kRatedPower,
                     kNominalBatteryVoltage, kBatteryLowLimit, kBatteryEndVoltage,
                     kBatteryRatedCapacity, kOverloadLimit, kAmbientHighLimit}},
               }) {}

}  // namespace varnex::sim
