/*
 * Describes a UPS type with more answer groups than UpsUH11Model, again purely as tables handed to
 * UpsGroupModel by the constructor.
 */
#include "sim/models/UpsUH31Model.h"

namespace varnex::sim {
namespace {

using namespace field_encoding;

const UpsField kAnalog[] = {
    {kInVoltA, F},  {kInVoltB, F},  {kInVoltC, F},  {kInCurA, F},     {kInCurB, F},
    {kInCurC, F},   {kInFreq, F},   {kBypVoltA, F}, {kBypVoltB, F},   {kBypVoltC, F},
    {kBypFreq, F},  {kOutVoltA, F}, {kOutVoltB, F}, {kOutVoltC, F},   {kOutCurA, F},
    {kOutCurB, F},  {kOutCurC, F},  {kOutFreq, F},  {kOutPf, F},      {kOutKwTotal, F},
};
// UpsReadingsOf does not set kMaintBypass, so that state is 0 at every address.
const UpsField kStatus[] = {
    {kSupplyMode, B},         {kBattState, B},       {kRectifierOn, B}, {kInverterOn, B},
    {kStaticSwitchBypass, B}, {kBattTestRunning, B}, {kMaintBypass, B},
};
const UpsField kAlarms[] = {
    {kAlarmMainsFailure, B},   {kAlarmMainsVoltage, B},   {kAlarmMainsFrequency, B},
    {kAlarmInputPhaseSequence, B}, {kAlarmBypassFailure, B}, {kAlarmBypassVoltage, B},
    {kAlarmBypassFrequency, B}, {kAlarmBatteryLow, B},    {kAlarmBatteryEnd, B},
    {kAlarmOnBattery, B},      {kAlarmOverload, B},       {kAlarmBypassActive, B},
    {kAlarmOutputShort, B},    {kAlarmInverterFault, B},  {kAlarmRectifierFault, B},
    {kAlarmChargerFault, B},   {kAlarmFanFault, B},       {kAlarmInverterTemp, B},
};
// The only list here that mixes widths, so inserting a field shifts the later ones unevenly.
// Twelve FLOATs of 8 characters, one WORD of 4, one byte of 2 and the DATAFLAG of 2 make up the
// 104 characters.
const UpsField kLoadBattery[] = {
    {kLoadA, F},       {kLoadB, F},    {kLoadC, F},    {kOutKvaTotal, F}, {kBattVolt, F},
    {kBattCur, F},     {kBattCapacity, F}, {kBattRemain, W}, {kBattTemp, F}, {kBattCells, B},
    {kDcBus, F},       {kInvTemp, F},  {kRectTemp, F}, {kAmbientTemp, F},
};
const UpsField kLoad[] = {{kOutLoad, F}};
const UpsField kRatedPower[] = {{kRatedKva, F}};
const UpsField kRatedCapacity[] = {{kRatedAh, F}};

// Each count must equal the length of its list, and the 7 passed to the constructor must equal the
// number of rows here.
const UpsGroupLayout kGroups[] = {
    {"41", kAnalog, 20},      {"43", kStatus, 7},       {"44", kAlarms, 18},
    {"E2", kLoadBattery, 14}, {"E1", kLoad, 1},         {"E3", kRatedPower, 1},
    {"E4", kRatedCapacity, 1},
};

}  // namespace

UpsUH31Model::UpsUH31Model() : UpsGroupModel("21", "2A", kGroups, 7) {}

}  // namespace varnex::sim
