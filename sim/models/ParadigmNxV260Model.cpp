/*
 * Describes the unit purely as data: each table lists the readings of one answer group in wire
 * order, and kGroups ties a CID2 to a table and its length. The constructor passes these layouts
 * to UpsGroupModel, so no answer text is built here. Moving an entry moves its field on the wire.
 */
#include "sim/models/ParadigmNxV260Model.h"

namespace varnex::sim {
namespace {

using namespace field_encoding;

const UpsField kInput[] = {
    {kInVoltA, F}, {kInVoltB, F}, {kInVoltC, F}, {kInLineAB, F}, {kInLineBC, F},
    {kInLineCA, F}, {kInCurA, F}, {kInCurB, F}, {kInCurC, F}, {kInFreq, F},
    {kInPfA, F}, {kInPfB, F}, {kInPfC, F},
};
const UpsField kBypassInverter[] = {
    {kBypVoltA, F}, {kBypVoltB, F}, {kBypVoltC, F}, {kBypFreq, F}, {kInvVoltA, F},
    {kInvVoltB, F}, {kInvVoltC, F}, {kInvFreq, F}, {kInvCurA, F}, {kInvCurB, F},
    {kInvCurC, F}, {kDcBusPos, F}, {kDcBusNeg, F}, {kRectTemp, F}, {kInvTemp, F},
};
// Entry k lies at 15 + 8k, so kOutPf, entry 14, starts at 127.
const UpsField kOutput[] = {
    {kOutVoltA, F}, {kOutVoltB, F}, {kOutVoltC, F}, {kOutCurA, F}, {kOutCurB, F},
    {kOutCurC, F}, {kOutFreq, F}, {kLoadA, F}, {kLoadB, F}, {kLoadC, F},
    {kOutKwA, F}, {kOutKwB, F}, {kOutKwC, F}, {kOutKvaTotal, F}, {kOutPf, F},
};
const UpsField kBattery[] = {
    {kBattVolt, F}, {kBattCur, F}, {kBattCapacity, F}, {kBattRemain, F}, {kBattTemp, F},
    {kAmbientTemp, F}, {kBattStringPos, F}, {kBattStringNeg, F}, {kBattCells, F},
    {kRatedAh, F}, {kRatedKva, F}, {kRatedKw, F}, {kRatedOutVolt, F}, {kRatedOutFreq, F},
    {kRatedInVolt, F}, {kRatedBattVolt, F}, {kBypassHigh, F}, {kBypassLow, F},
};
// These fields take two characters each, so kBattBreaker, entry 11, starts at 37.
const UpsField kStatus[] = {
    {kSupplyMode, B}, {kBattState, B}, {kRectifierOn, B}, {kInverterOn, B},
    {kStaticSwitchBypass, B}, {kOutputBreaker, B}, {kMaintBypass, B}, {kChargerOn, B},
    {kEpoActive, B}, {kParallelMode, B}, {kGeneratorInput, B}, {kBattBreaker, B},
};

constexpr int kAlarmCount = 69;  // mains and bypass failure are not reported apart
const UpsAlarmFields<kAlarmCount> kAlarms;

// Each count must match its table's length, so adding a field means changing both.
const UpsGroupLayout kGroups[] = {
    {"41", kInput, 13},  {"E1", kBypassInverter, 15}, {"E2", kOutput, 15},
    {"E3", kBattery, 18}, {"43", kStatus, 12},          {"44", kAlarms.field, kAlarmCount},
};

}  // namespace

// The 6 is the number of rows in kGroups.
ParadigmNxV260Model::ParadigmNxV260Model() : UpsGroupModel("26", "2A", kGroups, 6) {}

}  // namespace varnex::sim
