#include "sim/models/UpsReadings.h"

#include <algorithm>
#include <cmath>

#include "sim/YdtModel.h"

namespace varnex::sim {
namespace {

constexpr UpsField F = UpsField::Float;
constexpr UpsField W = UpsField::Word;
constexpr UpsField B = UpsField::Byte;

// In the order of UpsQuantity.
const UpsQuantityInfo kInfo[] = {
    {"Input voltage A", "V", F}, {"Input voltage B", "V", F}, {"Input voltage C", "V", F},
    {"Input line voltage AB", "V", F}, {"Input line voltage BC", "V", F},
    {"Input line voltage CA", "V", F},
    {"Input current A", "A", F}, {"Input current B", "A", F}, {"Input current C", "A", F},
    {"Input frequency", "Hz", F}, {"Input power factor", "", F},

    {"Bypass voltage A", "V", F}, {"Bypass voltage B", "V", F}, {"Bypass voltage C", "V", F},
    {"Bypass line voltage AB", "V", F}, {"Bypass line voltage BC", "V", F},
    {"Bypass line voltage CA", "V", F},
    {"Bypass current A", "A", F}, {"Bypass current B", "A", F}, {"Bypass current C", "A", F},
    {"Bypass frequency", "Hz", F},

    {"Output voltage A", "V", F}, {"Output voltage B", "V", F}, {"Output voltage C", "V", F},
    {"Output line voltage AB", "V", F}, {"Output line voltage BC", "V", F},
    {"Output line voltage CA", "V", F},
    {"Output current A", "A", F}, {"Output current B", "A", F}, {"Output current C", "A", F},
    {"Output frequency", "Hz", F}, {"Output power factor", "", F},
    {"Load A", "%", F}, {"Load B", "%", F}, {"Load C", "%", F}, {"Output load", "%", F},
    {"Output active power", "kW", F}, {"Output apparent power", "kVA", F},

    {"Battery voltage", "V", F}, {"Battery current", "A", F}, {"Battery capacity", "%", F},
    {"Battery remaining time", "min", W}, {"Battery temperature", "C", F},
    {"Battery cells", "cells", B}, {"DC bus voltage", "V", F},
    {"Inverter temperature", "C", F}, {"Rectifier temperature", "C", F},
    {"Ambient temperature", "C", F},

    {"Rated input voltage", "V", F}, {"Rated output voltage", "V", F},
    {"Rated frequency", "Hz", F}, {"Rated output power", "kVA", F},
    {"Nominal battery voltage", "V", F}, {"Battery low voltage limit", "V", F},
    {"Battery end of discharge voltage", "V", F},
    {"Battery rated capacity", "Ah", F}, {"Overload limit", "%", F},
    {"Ambient temperature high limit", "C", F},

    {"Supply mode", "code", B},
    {"Battery state", "code", B},
    {"Rectifier on", "0/1", B}, {"Inverter on", "0/1", B}, {"Static switch on bypass", "0/1", B},
    {"Battery test running", "0/1", B}, {"Maintenance bypass closed", "0/1", B},
    {"Input breaker closed", "0/1", B}, {"Output breaker closed", "0/1", B},
    {"Battery breaker closed", "0/1", B}, {"Fan running", "0/1", B},

    {"Mains failure", "0/1", B}, {"Mains voltage out of range", "0/1", B},
    {"Mains frequency out of range", "0/1", B}, {"Input phase sequence wrong", "0/1", B},
    {"Bypass failure", "0/1", B}, {"Bypass voltage out of range", "0/1", B},
    {"Bypass frequency out of range", "0/1", B}, {"Bypass phase sequence wrong", "0/1", B},
    {"Battery low", "0/1", B}, {"Battery exhausted", "0/1", B},
    {"Battery discharging", "0/1", B}, {"Battery test failed", "0/1", B},
    {"Battery over temperature", "0/1", B}, {"Battery breaker open", "0/1", B},
    {"Overload", "0/1", B}, {"Load on bypass", "0/1", B},
    {"Output short circuit", "0/1", B}, {"Output voltage out of range", "0/1", B},
    {"Inverter fault", "0/1", B}, {"Rectifier fault", "0/1", B},
    {"Charger fault", "0/1", B}, {"Static switch fault", "0/1", B},
    {"Fan fault", "0/1", B}, {"Inverter over temperature", "0/1", B},
    {"Rectifier over temperature", "0/1", B}, {"Ambient over temperature", "0/1", B},
    {"DC bus over voltage", "0/1", B}, {"DC bus under voltage", "0/1", B},
    {"Parallel link fault", "0/1", B}, {"Emergency power off", "0/1", B},
};
static_assert(sizeof kInfo / sizeof kInfo[0] == kQuantityCount, "one entry per quantity");

constexpr float kSqrt3 = 1.7320508f;
constexpr int kCells = 192;

float Flag(bool on) { return on ? 1.0f : 0.0f; }

std::string WordHex(int value) { return ByteHex((value >> 8) & 0xFF) + ByteHex(value & 0xFF); }

}  // namespace

const UpsQuantityInfo& QuantityInfo(UpsQuantity quantity) {
    return kInfo[quantity >= 0 && quantity < kQuantityCount ? quantity : 0];
}

bool UpsReadings::AnyAlarm() const {
    for (int q = kFirstAlarm; q < kQuantityCount; ++q)
        if (value[q] != 0.0f) return true;
    return false;
}

UpsReadings UpsReadingsOf(int address, unsigned step) {
    UpsReadings r;
    float* v = r.value;
    const float a = static_cast<float>(address);
    const unsigned phase = step % 8;
    const float w = static_cast<float>(phase < 4 ? phase : 8 - phase);  // 0..4..1

    const bool onBattery = address % 5 == 0;
    const bool onBypass = !onBattery && address % 7 == 0;
    const bool equalising = !onBattery && address % 3 == 0;

    v[kRatedInputVoltage] = 220.0f;
    v[kRatedOutputVoltage] = 220.0f;
    v[kRatedFrequency] = 50.0f;
    v[kRatedPower] = 10.0f * static_cast<float>(1 + (address - 1) % 4);
    v[kNominalBatteryVoltage] = 2.0f * kCells;
    v[kBatteryLowLimit] = 1.75f * kCells;
    v[kBatteryEndVoltage] = 1.67f * kCells;
    v[kBatteryRatedCapacity] = 100.0f;
    v[kOverloadLimit] = 105.0f;
    v[kAmbientHighLimit] = 40.0f;
    v[kBatteryCells] = kCells;

    // Output and load.
    float loadSum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float load = onBypass ? 108.0f + static_cast<float>(k) : 30.0f + 2.0f * a + 1.5f * static_cast<float>(k);
        load += 0.2f * w;
        v[kLoadA + k] = load;
        loadSum += load;
        v[kOutputVoltageA + k] = 220.0f + 0.1f * static_cast<float>(k) + 0.1f * w;
        v[kOutputCurrentA + k] = v[kRatedPower] * 1000.0f / 3.0f / 220.0f * load / 100.0f;
    }
    for (int k = 0; k < 3; ++k)
        v[kOutputVoltageAB + k] = v[kOutputVoltageA + k] * kSqrt3;
    v[kOutputLoad] = std::max(v[kLoadA], std::max(v[kLoadB], v[kLoadC]));
    v[kOutputFrequency] = 50.0f + 0.01f * w;
    v[kOutputPowerFactor] = 0.9f;
    v[kApparentPower] = v[kRatedPower] * loadSum / 300.0f;
    v[kActivePower] = v[kApparentPower] * v[kOutputPowerFactor];

    // Input and bypass: both gone while the mains is down.
    for (int k = 0; k < 3; ++k) {
        const float phaseVoltage = 220.0f + 0.5f * static_cast<float>(address % 3) +
                                   0.3f * static_cast<float>(k) + 0.2f * w;
        v[kInputVoltageA + k] = onBattery ? 0.0f : phaseVoltage;
        v[kInputVoltageAB + k] = v[kInputVoltageA + k] * kSqrt3;
        v[kInputCurrentA + k] =
            onBattery ? 0.0f : v[kApparentPower] * 1000.0f / 3.0f / phaseVoltage * 1.05f;
        const float bypassVoltage = 221.0f + 0.1f * a + 0.2f * w;
        v[kBypassVoltageA + k] = onBattery ? 0.0f : bypassVoltage;
        v[kBypassVoltageAB + k] = v[kBypassVoltageA + k] * kSqrt3;
        v[kBypassCurrentA + k] = onBypass ? v[kOutputCurrentA + k] : 0.0f;
    }
    v[kInputFrequency] = onBattery ? 0.0f : 50.0f + 0.01f * w;
    v[kInputPowerFactor] = onBattery ? 0.0f : 0.99f;
    v[kBypassFrequency] = onBattery ? 0.0f : 50.0f + 0.01f * w;

    // Battery.
    v[kBatteryState] = onBattery ? 2.0f : equalising ? 1.0f : 0.0f;
    if (onBattery) {
        v[kBatteryCapacity] = 100.0f - 3.0f * a - 0.1f * w;
        v[kBatteryVoltage] = (2.05f - 0.005f * a) * kCells - 0.1f * w;
        v[kBatteryCurrent] = -(v[kActivePower] * 1000.0f / v[kBatteryVoltage]);
    } else {
        v[kBatteryCapacity] = 100.0f;
        v[kBatteryVoltage] = (equalising ? 2.35f : 2.25f) * kCells + 0.1f * w;
        v[kBatteryCurrent] = (equalising ? 8.0f : 0.8f) + 0.05f * w;
    }
    const float meanLoad = loadSum / 3.0f;
    v[kBatteryRemaining] =
        std::floor(std::min(999.0f, v[kBatteryCapacity] * 90.0f / meanLoad)) - w;
    v[kBatteryTemperature] = 24.0f + 0.3f * a + 0.1f * w;
    v[kDcBusVoltage] = onBattery ? v[kBatteryVoltage] : 400.0f + 0.2f * w;
    v[kInverterTemperature] = 38.0f + a + 0.1f * w;
    v[kRectifierTemperature] = 35.0f + 0.8f * a + 0.1f * w;
    v[kAmbientTemperature] = 22.0f + 0.5f * a + 0.1f * w;

    // Status.
    v[kSupplyMode] = onBattery ? 1.0f : onBypass ? 2.0f : 0.0f;
    v[kRectifierOn] = Flag(!onBattery);
    v[kInverterOn] = Flag(!onBypass);
    v[kBypassOn] = Flag(onBypass);
    v[kBatteryTest] = Flag(address % 11 == 0);
    v[kMaintenanceBypass] = 0.0f;
    v[kInputBreaker] = 1.0f;
    v[kOutputBreaker] = 1.0f;
    v[kBatteryBreaker] = 1.0f;
    v[kFanRunning] = Flag(address % 17 != 0);

    // Alarms.
    v[kAlarmMainsFailure] = Flag(onBattery);
    v[kAlarmBypassFailure] = Flag(onBattery);
    v[kAlarmBatteryLow] = Flag(v[kBatteryCapacity] < 50.0f);
    v[kAlarmBatteryDischarging] = Flag(onBattery);
    v[kAlarmOverload] = Flag(v[kOutputLoad] > v[kOverloadLimit]);
    v[kAlarmOnBypass] = Flag(onBypass);
    v[kAlarmFanFault] = Flag(address % 17 == 0);
    // Temperature alarms follow the unmoved values, so they do not flicker.
    v[kAlarmInverterOverTemperature] = Flag(38.0f + a > 52.0f);
    v[kAlarmRectifierOverTemperature] = Flag(35.0f + 0.8f * a > 50.0f);
    v[kAlarmAmbientOverTemperature] = Flag(22.0f + 0.5f * a > v[kAmbientHighLimit]);
    return r;
}

int UpsFieldWidth(UpsQuantity quantity) {
    switch (QuantityInfo(quantity).field) {
        case UpsField::Float: return 8;
        case UpsField::Word: return 4;
        case UpsField::Byte: return 2;
    }
    return 0;
}

std::string UpsInfo(const UpsReadings& readings, const UpsQuantity* fields, int count) {
    std::string info = ByteHex(readings.AnyAlarm() ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        const float value = readings[fields[i]];
        switch (QuantityInfo(fields[i]).field) {
            case UpsField::Float: info += FloatHex(value); break;
            case UpsField::Word: info += WordHex(static_cast<int>(value) & 0xFFFF); break;
            case UpsField::Byte: info += ByteHex(static_cast<int>(value) & 0xFF); break;
        }
    }
    return info;
}

}  // namespace varnex::sim
