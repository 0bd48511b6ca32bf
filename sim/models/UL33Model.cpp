/*
 * Describes one UPS purely as tables, which the constructor hands to UpsGroupModel. The base looks
 * up a request's CID2 in kGroups and writes that group's fields in table order, so the order of
 * the rows is the order in the answer. Adding, removing or moving a field shifts everything behind
 * it and calls for a matching count in kGroups.
 */
#include "sim/models/UL33Model.h"

namespace varnex::sim {
namespace {

using namespace field_encoding;

// Each FLOAT takes 8 characters from position 15, so the seventh field, kInCurA, starts at 15 + 6
// * 8 = 63.
const UpsField kInput[] = {
    {kInVoltA, F}, {kInVoltB, F}, {kInVoltC, F}, {kInLineAB, F}, {kInLineBC, F}, {kInLineCA, F},
    {kInCurA, F},  {kInCurB, F},  {kInCurC, F},  {kInFreq, F},   {kInPf, F},
};
const UpsField kBypass[] = {
    {kBypVoltA, F}, {kBypVoltB, F}, {kBypVoltC, F}, {kBypCurA, F},
    {kBypCurB, F},  {kBypCurC, F},  {kBypFreq, F},
};
const UpsField kOutput[] = {
    {kOutVoltA, F}, {kOutVoltB, F}, {kOutVoltC, F}, {kOutCurA, F},
    {kOutCurB, F},  {kOutCurC, F},  {kOutFreq, F},  {kOutPf, F},
};
const UpsField kLoad[] = {
    {kLoadA, F}, {kLoadB, F}, {kLoadC, F}, {kOutKwTotal, F}, {kOutKvaTotal, F},
};
// Widths are mixed here: kBattTemp follows three FLOATs and a WORD, 15 + 24 + 4 = 43, and kDcBus
// follows the two-character cell count at 53.
const UpsField kBattery[] = {
    {kBattVolt, F}, {kBattCur, F},   {kBattCapacity, F}, {kBattRemain, W},
    {kBattTemp, F}, {kBattCells, B}, {kDcBus, F},
};
const UpsField kTemperatures[] = {{kInvTemp, F}, {kRectTemp, F}, {kAmbientTemp, F}};
const UpsField kStatus[] = {
    {kSupplyMode, B},    {kBattState, B},          {kRectifierOn, B},     {kInverterOn, B},
    {kStaticSwitchBypass, B}, {kBattTestRunning, B}, {kMaintBypass, B},   {kInputBreaker, B},
    {kOutputBreaker, B}, {kBattBreaker, B},        {kFanRunning, B},
};
const UpsField kLines[] = {
    {kOutLineAB, F}, {kOutLineBC, F}, {kOutLineCA, F},
    {kBypLineAB, F}, {kBypLineBC, F}, {kBypLineCA, F},
};
// One BYTE each, so alarm k counted from 0 stands at 15 + 2 * k, and the last of the 30 at 73.
const UpsField kAlarms[] = {
    {kAlarmMainsFailure, B},      {kAlarmMainsVoltage, B},      {kAlarmMainsFrequency, B},
    {kAlarmInputPhaseSequence, B}, {kAlarmBypassFailure, B},    {kAlarmBypassVoltage, B},
    {kAlarmBypassFrequency, B},   {kAlarmBypassPhaseSequence, B}, {kAlarmBatteryLow, B},
    {kAlarmBatteryEnd, B},        {kAlarmOnBattery, B},         {kAlarmBatteryTestFailed, B},
    {kAlarmBatteryTemp, B},       {kAlarmBatteryBreakerOpen, B}, {kAlarmOverload, B},
    {kAlarmBypassActive, B},      {kAlarmOutputShort, B},       {kAlarmOutputVoltage, B},
    {kAlarmInverterFault, B},     {kAlarmRectifierFault, B},    {kAlarmChargerFault, B},
    {kAlarmStaticSwitchFault, B}, {kAlarmFanFault, B},          {kAlarmInverterTemp, B},
    {kAlarmRectifierTemp, B},     {kAlarmAmbientTemp, B},       {kAlarmDcBusHigh, B},
    {kAlarmDcBusLow, B},          {kAlarmParallelLink, B},      {kAlarmEmergencyOff, B},
};
const UpsField kRatings[] = {
    {kRatedInVolt, F},   {kRatedOutVolt, F}, {kRatedOutFreq, F}, {kRatedKva, F},
    {kRatedBattVolt, F}, {kBattLowLimit, F}, {kBattEndVolt, F},  {kRatedAh, F},
    {kOverloadLimit, F}, {kAmbientHighLimit, F},
};

// The counts are typed by hand: one too large reads past its array, one too small drops the last
// fields. Rows leave requestInfo and dataFlag at their defaults, so any INFO is accepted and
// DATAFLAG follows the alarms.
const UpsGroupLayout kGroups[] = {
    {"42", kInput, 11},  {"E1", kBypass, 7},        {"E2", kOutput, 8}, {"E3", kLoad, 5},
    {"E4", kBattery, 7}, {"E5", kTemperatures, 3},  {"43", kStatus, 11}, {"E6", kLines, 6},
    {"44", kAlarms, 30}, {"47", kRatings, 10},
};

}  // namespace

// The 10 must match the rows of kGroups. The base keeps the pointer, which stays valid because the
// tables are static.
UL33Model::UL33Model() : UpsGroupModel("17", "2A", kGroups, 10) {}

}  // namespace varnex::sim
