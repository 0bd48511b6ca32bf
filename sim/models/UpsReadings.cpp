/*
 * Builds the complete set of readings of one simulated UPS from its address, step and supply, and
 * looks up the name and unit of a quantity. UpsReadingsOf keeps no state between calls, so equal
 * arguments give equal readings. It first reduces address and supply to a few flags, then works
 * from the output back: phase loads give the output power, and that gives the input and battery
 * currents. Status and alarms come from the same flags, and the summary alarm is set last because
 * it scans the others.
 */
#include "sim/models/UpsReadings.h"

#include <algorithm>
#include <cmath>

namespace varnex::sim {
namespace {

// UpsQuantityOf indexes this table with the UpsQuantity value itself, so entries must stay in enum
// order. For example, kInFreq is 9 and finds the tenth entry, "Input frequency".
const UpsQuantityInfo kMeasured[] = {
    {"Input voltage A", "V"}, {"Input voltage B", "V"}, {"Input voltage C", "V"},
    {"Input line voltage AB", "V"}, {"Input line voltage BC", "V"}, {"Input line voltage CA", "V"},
    {"Input current A", "A"}, {"Input current B", "A"}, {"Input current C", "A"},
    {"Input frequency", "Hz"},
    {"Input power factor A", ""}, {"Input power factor B", ""}, {"Input power factor C", ""},
    {"Input active power", "kW"}, {"Input power factor", ""},
    {"Bypass voltage A", "V"}, {"Bypass voltage B", "V"}, {"Bypass voltage C", "V"},
    {"Bypass frequency", "Hz"},
    {"Bypass line voltage AB", "V"}, {"Bypass line voltage BC", "V"}, {"Bypass line voltage CA", "V"},
    {"Bypass current A", "A"}, {"Bypass current B", "A"}, {"Bypass current C", "A"},
    {"Inverter voltage A", "V"}, {"Inverter voltage B", "V"}, {"Inverter voltage C", "V"},
    {"Inverter frequency", "Hz"},
    {"Inverter current A", "A"}, {"Inverter current B", "A"}, {"Inverter current C", "A"},
    {"DC bus voltage positive", "V"}, {"DC bus voltage negative", "V"}, {"DC bus voltage", "V"},
    {"Rectifier temperature", "C"}, {"Inverter temperature", "C"},
    {"Output voltage A", "V"}, {"Output voltage B", "V"}, {"Output voltage C", "V"},
    {"Output current A", "A"}, {"Output current B", "A"}, {"Output current C", "A"},
    {"Output frequency", "Hz"},
    {"Load A", "%"}, {"Load B", "%"}, {"Load C", "%"},
    {"Output active power A", "kW"}, {"Output active power B", "kW"}, {"Output active power C", "kW"},
    {"Output apparent power", "kVA"}, {"Output power factor", ""},
    {"Output line voltage AB", "V"}, {"Output line voltage BC", "V"}, {"Output line voltage CA", "V"},
    {"Output load", "%"}, {"Output active power", "kW"},
    {"Battery voltage", "V"}, {"Battery current (negative: discharging)", "A"},
    {"Battery capacity", "%"}, {"Battery remaining time", "min"},
    {"Battery temperature", "C"}, {"Ambient temperature", "C"},
    {"Battery string voltage positive", "V"}, {"Battery string voltage negative", "V"},
    {"Battery cells", ""}, {"Rated battery capacity", "Ah"}, {"Rated output power", "kVA"},
    {"Rated active power", "kW"}, {"Rated output voltage", "V"}, {"Rated output frequency", "Hz"},
    {"Rated input voltage", "V"}, {"Rated battery voltage", "V"},
    {"Bypass voltage high limit", "V"}, {"Bypass voltage low limit", "V"},
    {"Battery low voltage limit", "V"}, {"Battery end of discharge voltage", "V"},
    {"Overload limit", "%"}, {"Ambient temperature high limit", "C"},
    {"Supply mode (0 inverter, 1 battery, 2 bypass)", ""},
    {"Battery state (0 float, 1 boost, 2 discharging)", ""},
    {"Rectifier on", ""}, {"Inverter on", ""}, {"Static switch on bypass", ""},
    {"Output breaker closed", ""}, {"Maintenance bypass closed", ""}, {"Charger on", ""},
    {"Emergency power off active", ""}, {"Parallel operation", ""}, {"Generator input", ""},
    {"Battery breaker closed", ""}, {"Fans running", ""},
    {"Battery test running", ""}, {"Input breaker closed", ""},
};

// Entry k names the alarm kAlarmFirst + k: "Battery low" is entry 25, as kAlarmBatteryLow
// requires.
const char* const kAlarmNames[] = {
    "Mains voltage abnormal", "Mains frequency abnormal", "Input phase sequence wrong",
    "Input phase A lost", "Input phase B lost", "Input phase C lost", "Rectifier off",
    "Rectifier fault", "Rectifier overtemperature", "Input neutral lost",
    "Bypass voltage abnormal", "Bypass frequency abnormal", "Load on bypass",
    "Bypass phase sequence wrong", "Bypass thyristor fault", "Bypass overcurrent",
    "Inverter fault", "Inverter overtemperature", "Inverter overcurrent",
    "Inverter out of sync", "Output voltage abnormal", "Output overload",
    "Output overload timeout", "Output short circuit", "On battery", "Battery low",
    "Battery end of discharge", "Battery voltage high", "Battery temperature high",
    "Battery fault", "Battery breaker open", "Battery test failed", "Charger fault",
    "DC bus overvoltage", "DC bus undervoltage", "Fan fault", "Ambient temperature high",
    "Emergency power off", "Maintenance bypass closed", "Output breaker open",
    "Summary alarm", "Communication fault", "Auxiliary power fault", "Input breaker open",
    "Bypass breaker open", "Static switch fault", "Input overcurrent",
    "Input current unbalanced", "Output voltage unbalanced", "Output neutral current high",
    "Battery contactor fault", "Battery ground fault", "Battery cell voltage abnormal",
    "Battery life expired", "Charger overvoltage", "Inverter contactor fault",
    "Output frequency abnormal", "Fuse blown", "Control board fault", "Settings memory fault",
    "Parallel communication lost", "Parallel load sharing abnormal", "Parallel system overload",
    "Parallel cable fault", "Parallel bypass unmatched", "Parallel redundancy lost",
    "Parallel system on bypass", "Parallel inverters out of sync", "Parallel configuration error",
    "Mains failure", "Bypass failure",
};

// These checks compare counts only. Two swapped entries would still compile and give quantities
// each other's names.
static_assert(sizeof kMeasured / sizeof kMeasured[0] == kAlarmFirst, "a name for every quantity");
static_assert(sizeof kAlarmNames / sizeof kAlarmNames[0] == kUpsAlarmCount, "a name for every alarm");

// The swing of measured values with the step.
const int kWave[8] = {0, 1, 2, 1, 0, -1, -2, -1};

// About 121.2 A, the current of one phase at 100 % load.
constexpr float kRatedPhaseAmps = 80000.0f / 3.0f / 220.0f;  // 80 kVA on three 220 V phases

// The line voltages AB, BC, CA (from `line` on) of the phase voltages A, B, C
// (from `phase` on).
void LineVoltages(float* v, int phase, int line) {
    // Takes the mean of two neighbouring phases times root 3, which is exact for equal voltages
    // 120 degrees apart: 220 V and 220 V give about 381 V. The index (k + 1) % 3 wraps round so
    // that the last pair is C and A.
    const float root3 = std::sqrt(3.0f);
    for (int k = 0; k < 3; ++k)
        v[line + k] = v[phase + k] * root3 * 0.5f + v[phase + (k + 1) % 3] * root3 * 0.5f;
}

}  // namespace

const UpsQuantityInfo& UpsQuantityOf(int quantity) {
    static UpsQuantityInfo alarms[kUpsAlarmCount];
    // The initializer of this static runs once, on the first call, and fills the array before any
    // entry is returned. Both are static, so the returned references stay valid after the call.
    static const bool filled = [] {
        for (int k = 0; k < kUpsAlarmCount; ++k) alarms[k] = UpsQuantityInfo{kAlarmNames[k], ""};
        return true;
    }();
    (void)filled;
    static const UpsQuantityInfo none{"", ""};
    // The range checks keep negative and too large numbers away from both tables; those get the
    // empty entry instead.
    if (quantity >= 0 && quantity < kAlarmFirst) return kMeasured[quantity];
    if (quantity >= kAlarmFirst && quantity <= kAlarmLast) return alarms[quantity - kAlarmFirst];
    return none;
}

bool UpsReadings::AnyAlarm() const {
    // The range includes kAlarmSummary itself, which matters to UpsReadingsOf when it computes
    // that alarm.
    for (int q = kAlarmFirst; q <= kAlarmLast; ++q)
        if (value[q] != 0.0f) return true;
    return false;
}

UpsReadings UpsReadingsOf(int address, int step, UpsSupply supply) {
    UpsReadings r;
    float* v = r.value;
    const float a = static_cast<float>(address);
    // The double remainder keeps the index within 0 to 7 for a negative step too: -1 % 8 is -1,
    // plus 8 is 7, so w is -1.
    const float w = static_cast<float>(kWave[(step % 8 + 8) % 8]);
    const bool forced = supply != UpsSupply::kAsAddressSays;
    // Mains failure takes precedence over the other two conditions. Address 35 is divisible by 5
    // and 7 and runs on battery, not on bypass; address 40 discharges instead of boost-charging. A
    // forced supply therefore also cancels bypass and boost.
    const bool mainsFail = forced || address % 5 == 0;
    const bool onBypass = !mainsFail && address % 7 == 0;
    const bool boost = !mainsFail && address % 8 == 0;

    // Output first: the load decides the currents everywhere.
    const float load[3] = {25.0f + 3.0f * a + 0.2f * w, 26.0f + 3.0f * a + 0.2f * w,
                           24.0f + 3.0f * a + 0.2f * w};
    const float outPf = 0.9f;
    float kvaTotal = 0.0f, kwTotal = 0.0f;
    for (int p = 0; p < 3; ++p) {
        // On bypass the load sees the bypass supply, so this must stay the same formula as the one
        // for kBypVoltA below; otherwise output and bypass voltage would disagree.
        const float volt = onBypass ? 221.0f + 0.2f * a + 0.5f * static_cast<float>(p) + 0.3f * w
                                    : 220.0f + 0.1f * w + 0.1f * static_cast<float>(p);
        // At address 3 with w = 0, phase A carries 34 % load, which is about 41.2 A and, at 220 V
        // and power factor 0.9, 8.16 kW.
        const float amps = load[p] / 100.0f * kRatedPhaseAmps;
        v[kOutVoltA + p] = volt;
        v[kOutCurA + p] = amps;
        v[kLoadA + p] = load[p];
        v[kOutKwA + p] = volt * amps * outPf / 1000.0f;
        kvaTotal += volt * amps / 1000.0f;
        kwTotal += v[kOutKwA + p];
        v[kBypVoltA + p] = mainsFail ? 0.0f : 221.0f + 0.2f * a + 0.5f * static_cast<float>(p) + 0.3f * w;
        // The load current is booked to either the inverter or the bypass, never both, and an
        // inverter out of use reads 0 V.
        v[kInvVoltA + p] = onBypass ? 0.0f : volt;
        v[kInvCurA + p] = onBypass ? 0.0f : amps;
        v[kBypCurA + p] = onBypass ? amps : 0.0f;
    }
    v[kOutFreq] = 50.0f + 0.01f * w;
    v[kOutKvaTotal] = kvaTotal;
    v[kOutPf] = outPf;
    v[kOutLoad] = std::max(load[0], std::max(load[1], load[2]));
    v[kOutKwTotal] = kwTotal;
    v[kBypFreq] = mainsFail ? 0.0f : 50.0f + 0.01f * w;
    v[kInvFreq] = onBypass ? 0.0f : 50.0f + 0.01f * w;

    // Input: the load plus the charger, through a rectifier of 95 %.
    const float inPf[3] = {0.99f, 0.98f, 0.99f};
    // Charging current in A. It is used twice, as extra input load below and as the positive
    // battery current, so both tell the same story.
    const float charge = mainsFail ? 0.0f : (boost ? 12.0f : 1.5f + 0.1f * w);
    float inKw = 0.0f;
    for (int p = 0; p < 3; ++p) {
        const float volt = mainsFail ? 0.0f
                                     : 220.0f + 0.2f * a + 0.8f * static_cast<float>(p == 1) -
                                           0.6f * static_cast<float>(p == 2) + 0.3f * w;
        // The mainsFail test also prevents a division by the zero voltage. At address 3 with w = 0
        // the output is about 24.49 kW: divided by 0.95 and by three phases that is 8593 W, plus
        // 1.5 * 140 = 210 W for charging, so phase A draws 8803 / 220.6 / 0.99, about 40.3 A.
        const float amps = mainsFail ? 0.0f : (kwTotal / 0.95f * 1000.0f / 3.0f + charge * 140.0f) /
                                                 volt / inPf[p];
        v[kInVoltA + p] = volt;
        v[kInCurA + p] = amps;
        v[kInPfA + p] = mainsFail ? 0.0f : inPf[p];
        inKw += volt * amps * inPf[p] / 1000.0f;
    }
    // All three calls read phase voltages already stored in v, so they must follow both loops.
    LineVoltages(v, kInVoltA, kInLineAB);
    LineVoltages(v, kBypVoltA, kBypLineAB);
    LineVoltages(v, kOutVoltA, kOutLineAB);
    v[kInFreq] = mainsFail ? 0.0f : 50.0f + 0.01f * w;
    v[kInKwTotal] = inKw;
    v[kInPf] = (v[kInPfA] + v[kInPfB] + v[kInPfC]) / 3.0f;

    // Battery: 192 cells of 2 V.
    const float capacity = supply == UpsSupply::kOnBattery    ? 80.0f
                           : supply == UpsSupply::kLowBattery ? 15.0f
                           : mainsFail                        ? 100.0f - 4.0f * a
                                                              : 100.0f;
    // On battery the voltage falls by 1 V per address (395 V at address 5). On mains it is held at
    // the boost or float level, whatever the address.
    const float battVolt = mainsFail ? 400.0f - 1.0f * a + 0.2f * w : (boost ? 448.0f : 432.0f + 0.2f * w);
    v[kBattVolt] = battVolt;
    // Negative while discharging. At address 5 with w = 0, 28.81 kW at 395 V and 95 % efficiency
    // gives about -76.8 A.
    v[kBattCur] = mainsFail ? -(kwTotal * 1000.0f / battVolt / 0.95f) : charge;
    v[kBattCapacity] = capacity;
    // Full capacity at 100 % load would last 60 minutes. Address 5 has 80 % capacity and 40 % load
    // on phase A, hence 120 minutes. From address 0 upwards the divisor stays above 24.
    v[kBattRemain] = capacity * 0.6f * 100.0f / load[0];
    v[kBattTemp] = 22.8f + 0.7f * a + 0.05f * w;
    v[kAmbientTemp] = 22.0f + 0.5f * a + 0.05f * w;
    v[kBattStringPos] = battVolt / 2.0f;
    v[kBattStringNeg] = battVolt / 2.0f;
    // Each half of the bus sits 2 V above its battery half, so the whole bus reads 4 V above the
    // battery voltage.
    v[kDcBusPos] = battVolt / 2.0f + 2.0f;
    v[kDcBusNeg] = battVolt / 2.0f + 2.0f;
    v[kDcBus] = v[kDcBusPos] + v[kDcBusNeg];
    v[kRectTemp] = mainsFail ? 30.0f : 38.0f + 0.1f * a + 0.05f * w;
    v[kInvTemp] = onBypass ? 30.0f : 40.0f + 0.2f * a + 0.05f * w;

    v[kBattCells] = 192;
    // Cycles through 100, 200 and 300 Ah from address 1 on; address 4 is back at 100 Ah.
    v[kRatedAh] = 100.0f * static_cast<float>(1 + (address - 1) % 3);
    v[kRatedKva] = 80;
    v[kRatedKw] = 72;
    v[kRatedOutVolt] = 220;
    v[kRatedOutFreq] = 50;
    v[kRatedInVolt] = 380;
    v[kRatedBattVolt] = 384;
    v[kBypassHigh] = 264;
    v[kBypassLow] = 176;
    // The limits are volts per cell times 192 cells: 336 V here and 320.64 V for the end of
    // discharge.
    v[kBattLowLimit] = 1.75f * 192.0f;
    v[kBattEndVolt] = 1.67f * 192.0f;
    v[kOverloadLimit] = 105;
    v[kAmbientHighLimit] = 40;

    // Status quantities not assigned below, such as kMaintBypass and kEpoActive, keep the 0 from
    // the initializer of UpsReadings::value.
    v[kSupplyMode] = mainsFail ? 1.0f : onBypass ? 2.0f : 0.0f;
    v[kBattState] = mainsFail ? 2.0f : boost ? 1.0f : 0.0f;
    v[kRectifierOn] = mainsFail ? 0.0f : 1.0f;
    v[kInverterOn] = onBypass ? 0.0f : 1.0f;
    v[kStaticSwitchBypass] = onBypass ? 1.0f : 0.0f;
    v[kOutputBreaker] = 1;
    v[kChargerOn] = mainsFail ? 0.0f : 1.0f;
    v[kBattBreaker] = 1;
    v[kFanRunning] = 1;
    // A mains failure suppresses the test, so a unit at address 11 stops reporting it when its
    // supply is forced.
    v[kBattTestRunning] = !mainsFail && address % 11 == 0 ? 1.0f : 0.0f;
    v[kInputBreaker] = 1;

    if (mainsFail) {
        v[kAlarmMainsVoltage] = v[kAlarmMainsFrequency] = v[kAlarmRectifierOff] = 1;
        v[kAlarmBypassVoltage] = 1;  // the same supply
        v[kAlarmOnBattery] = 1;
        v[kAlarmMainsFailure] = v[kAlarmBypassFailure] = 1;
        // Reached by kLowBattery with 15 % and, without a forced supply, by address 20 with 100 -
        // 80 = 20 %; address 15 still has 40 %.
        if (capacity < 25.0f) v[kAlarmBatteryLow] = 1;
    }
    if (onBypass) v[kAlarmBypassActive] = v[kAlarmInverterFault] = 1;
    // Matches the temperature formula above: 22.8 + 0.7 * 18 = 35.4 C, against 34.7 C at address
    // 17. The swing of at most 0.1 C does not cross 35 C at either address.
    if (address >= 18) v[kAlarmBatteryTemp] = 1;
    // AnyAlarm also scans this entry, so it has to be 0 during the scan, and alarms must be set
    // before this point to be counted.
    v[kAlarmSummary] = 0;
    v[kAlarmSummary] = r.AnyAlarm() ? 1.0f : 0.0f;
    return r;
}

}  // namespace varnex::sim
