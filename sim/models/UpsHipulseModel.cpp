/*
 * Describes the six answers of one UPS type as lists of fields with their encodings and hands them
 * to the base class UpsGroupModel, so a constructor is all this class adds.
 */
#include "sim/models/UpsHipulseModel.h"

namespace varnex::sim {
namespace {

using namespace field_encoding;

// List order is INFO order: an entry added or removed here moves the fields behind it by its own
// width.
const UpsField kInput[] = {
    {kInVoltA, F}, {kInVoltB, F}, {kInVoltC, F}, {kInLineAB, F}, {kInLineBC, F},
    {kInLineCA, F}, {kInCurA, F}, {kInCurB, F}, {kInCurC, F}, {kInFreq, F},
    {kInPfA, F}, {kInPfB, F}, {kInPfC, F}, {kInKwTotal, F},
};
const UpsField kOutput[] = {
    {kOutVoltA, F}, {kOutVoltB, F}, {kOutVoltC, F}, {kOutCurA, F}, {kOutCurB, F},
    {kOutCurC, F}, {kOutFreq, F}, {kLoadA, F}, {kLoadB, F}, {kLoadC, F},
    {kOutKwA, F}, {kOutKwB, F}, {kOutKwC, F}, {kOutPf, F},
};
const UpsField kBypassBattery[] = {
    {kBypVoltA, F}, {kBypVoltB, F}, {kBypVoltC, F}, {kBypFreq, F}, {kInvVoltA, F},
    {kInvVoltB, F}, {kInvVoltC, F}, {kInvCurA, F}, {kInvCurB, F}, {kInvCurC, F},
    {kDcBusPos, F}, {kDcBusNeg, F}, {kBattVolt, F}, {kBattCur, F}, {kBattCapacity, F},
    {kBattRemain, F},
};
// The seven floats come first, so the ten words start at 15 + 7 * 8 = 71.
const UpsField kRatings[] = {
    {kBattTemp, F}, {kAmbientTemp, F}, {kRectTemp, F}, {kInvTemp, F}, {kOutKvaTotal, F},
    {kBattStringPos, F}, {kBattStringNeg, F},
    {kBattCells, W}, {kRatedAh, W}, {kRatedKva, W}, {kRatedKw, W}, {kRatedOutVolt, W},
    {kRatedOutFreq, W}, {kRatedInVolt, W}, {kRatedBattVolt, W}, {kBypassHigh, W},
    {kBypassLow, W},
};
const UpsField kStatus[] = {
    {kSupplyMode, B}, {kBattState, B}, {kRectifierOn, B}, {kInverterOn, B},
    {kStaticSwitchBypass, B}, {kOutputBreaker, B}, {kMaintBypass, B}, {kChargerOn, B},
    {kEpoActive, B}, {kParallelMode, B}, {kGeneratorInput, B}, {kBattBreaker, B},
    {kFanRunning, B},
};

constexpr int kAlarmCount = 60;  // the unit reports no parallel-system alarms
const UpsAlarmFields<kAlarmCount> kAlarms;

// The last value of a row is the length of its list, written by hand: change the two together, and
// the group count 6 in the constructor when a row is added.
const UpsGroupLayout kGroups[] = {
    {"41", kInput, 14},   {"E1", kOutput, 14}, {"E2", kBypassBattery, 16},
    {"E3", kRatings, 17}, {"43", kStatus, 13}, {"44", kAlarms.field, kAlarmCount},
};

}  // namespace

UpsHipulseModel::UpsHipulseModel() : UpsGroupModel("11", "2A", kGroups, 6) {}

}  // namespace varnex::sim
