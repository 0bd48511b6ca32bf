/*
 * Computes a battery unit's readings from a story and an address alone, with no stored state or
 * randomness. State, limits and capacity come first, because the cell values, current and alarms
 * that follow depend on them.
 */
#include "sim/models/BatteryReadings.h"

#include <cmath>

namespace varnex::sim {
namespace {

enum State { kFloat = 0, kEqualising = 1, kDischarging = 2 };

// Both limits are exclusive: a value equal to one counts as normal.
int AlarmOf(float value, float low, float high) {
    if (value < low) return 1;
    if (value > high) return 2;
    return 0;
}

}  // namespace

template <int Cells>
bool BatteryCellReadings<Cells>::AnyAlarm() const {
    for (int alarm : cellAlarm)
        if (alarm != 0) return true;
    return stringAlarm || currentAlarm || ambientAlarm || pilotAlarm || fuseAlarm || linkAlarm;
}

template <int Cells>
BatteryCellReadings<Cells> BatteryCellReadingsOf(const BatteryStory& s, int address) {
    BatteryCellReadings<Cells> r;
    const float a = static_cast<float>(address);
    // Discharging is tested first, so it wins at an address divisible by both. These divisors and
    // the periods used below must not be zero.
    r.state = address % s.dischargingEvery == 0   ? kDischarging
              : address % s.equalisingEvery == 0 ? kEqualising
                                                  : kFloat;

    r.cellHigh = s.cellHigh;
    r.cellLow = s.cellLow;
    r.stringHigh = s.stringHigh;
    r.stringLow = s.stringLow;
    r.ambientHigh = s.ambientHigh;
    r.pilotHigh = s.pilotHigh;
    // With a step of 50 and a period of 4, address 6 gives 50 * (1 + 5 % 4) = 100 Ah.
    r.capacity = s.capacityStep * static_cast<float>(1 + (address - 1) % s.capacityPeriod);
    r.currentHigh = s.currentShare * r.capacity;

    float base = s.floatCell.At(a);
    if (r.state == kDischarging) base = s.dischargingCell.At(a);
    if (r.state == kEqualising) base = s.equalisingCell.At(a);
    for (int k = 0; k < Cells; ++k) {
        r.cellVoltage[k] = base + s.cellStep * static_cast<float>(k % s.cellPeriod);
        // The weak cell is overridden before the sum and the alarm, so both see its voltage.
        if (address == s.weakAddress && k == s.weakCell) r.cellVoltage[k] = s.weakVoltage;
        r.cellResistance[k] =
            s.resistance.At(a) + s.resistanceStep * static_cast<float>(k % s.resistancePeriod);
        r.stringVoltage += r.cellVoltage[k];
        r.cellAlarm[k] = AlarmOf(r.cellVoltage[k], r.cellLow, r.cellHigh);
    }

    if (r.state == kDischarging) {
        r.current = -s.dischargingCurrent.At(a);
        r.stateOfCharge = 100.0f - s.chargeDrop * a;
    } else {
        r.current = r.state == kEqualising ? s.equalisingCurrent.At(a) : s.floatCurrent.At(a);
        r.stateOfCharge = 100.0f;
    }
    r.remaining = r.capacity * r.stateOfCharge / 100.0f;
    r.ambient = s.ambient.At(a);
    r.pilot = r.ambient + s.pilotRise;

    r.stringAlarm = AlarmOf(r.stringVoltage, r.stringLow, r.stringHigh);
    // Compares the magnitude because a discharge current is negative; the result is 0 or 2, never
    // 1.
    r.currentAlarm = std::fabs(r.current) > r.currentHigh ? 2 : 0;
    r.ambientAlarm = AlarmOf(r.ambient, -40.0f, r.ambientHigh);
    r.pilotAlarm = AlarmOf(r.pilot, -40.0f, r.pilotHigh);
    return r;
}

// The template bodies are in this source file, so a cell count used from another one needs both
// its struct and its function instantiated here, or the program does not link.
template struct BatteryCellReadings<20>;
template struct BatteryCellReadings<24>;
template BatteryCellReadings<20> BatteryCellReadingsOf<20>(const BatteryStory&, int);
template BatteryCellReadings<24> BatteryCellReadingsOf<24>(const BatteryStory&, int);

}  // namespace varnex::sim
