/*
 * Describes the answers of one UPS type purely as tables, which the constructor hands to
 * UpsGroupModel; the values themselves are those of UpsReadings.h.
 */
#include "sim/models/UpsUH11Model.h"

namespace varnex::sim {
namespace {

using namespace field_encoding;

// Order is the wire layout: the battery current, with 17 fields of 8 characters before it, starts
// at 15 + 17 * 8 = 151.
const UpsField kAnalog[] = {
    {kInVoltA, F},  {kInVoltB, F},  {kInVoltC, F},  {kInFreq, F},  {kBypVoltA, F},
    {kBypVoltB, F}, {kBypVoltC, F}, {kBypFreq, F},  {kOutVoltA, F}, {kOutVoltB, F},
    {kOutVoltC, F}, {kOutCurA, F},  {kOutCurB, F},  {kOutCurC, F}, {kOutFreq, F},
    {kOutLoad, F},  {kBattVolt, F}, {kBattCur, F},
};
const UpsField kStatus[] = {
    {kSupplyMode, B}, {kBattState, B},          {kRectifierOn, B},
    {kInverterOn, B}, {kStaticSwitchBypass, B}, {kBattTestRunning, B},
};
const UpsField kAlarms[] = {
    {kAlarmMainsFailure, B}, {kAlarmMainsVoltage, B},  {kAlarmMainsFrequency, B},
    {kAlarmBypassFailure, B}, {kAlarmBypassVoltage, B}, {kAlarmBatteryLow, B},
    {kAlarmBatteryEnd, B},   {kAlarmOnBattery, B},     {kAlarmOverload, B},
    {kAlarmOutputShort, B},  {kAlarmInverterFault, B}, {kAlarmRectifierFault, B},
    {kAlarmFanFault, B},     {kAlarmInverterTemp, B},
};
const UpsField kCapacity[] = {{kBattCapacity, F}};
const UpsField kRemaining[] = {{kBattRemain, W}};
const UpsField kInverterTemp[] = {{kInvTemp, F}};

// The last number is the length of the field list and is kept by hand, so adding a field means
// changing it too, as well as the positions listed in the header.
const UpsGroupLayout kGroups[] = {
    {"41", kAnalog, 18},  {"43", kStatus, 6},     {"44", kAlarms, 14},
    {"E1", kCapacity, 1}, {"E2", kRemaining, 1}, {"E3", kInverterTemp, 1},
};

}  // namespace

UpsUH11Model::UpsUH11Model() : UpsGroupModel("21", "2A", kGroups, 6) {}

}  // namespace varnex::sim
