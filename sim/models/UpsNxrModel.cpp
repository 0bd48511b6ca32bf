/*
 * Simulates a UPS whose readings follow entirely from its address, the number of the answer and an
 * optional supply fault. NxrStateOf computes one consistent electrical state, FieldsOf picks from
 * it the named fields of one CID2, and InfoOf writes them out behind the DATAFLAG, if the group
 * has one. UpsGroupModel holds the step counts and calls Info for an answer. These functions keep
 * no state of their own, so the same arguments give the same INFO, and a test or a table of
 * signals can use the static methods without a running unit.
 */
#include "sim/models/UpsNxrModel.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace varnex::sim {
namespace {

// The answer groups, in signal order, and the first signal of each; their
// fields are those FieldsOf gives.
const UpsGroupLayout kGroups[] = {
    {UpsNxrModel::kAnalog, nullptr, 0, "00", UpsDataFlag::kZero},
    {UpsNxrModel::kOutput, nullptr, 0, "00", UpsDataFlag::kNone},
    {UpsNxrModel::kAlarms, nullptr, 0, "", UpsDataFlag::kZero},
    {UpsNxrModel::kStatus, nullptr, 0, "", UpsDataFlag::kZero},
    {UpsNxrModel::kRatings, nullptr, 0, "00", UpsDataFlag::kNone},
    {UpsNxrModel::kIdentity, nullptr, 0, "", UpsDataFlag::kNone},
    {UpsNxrModel::kBattery, nullptr, 0, "0100", UpsDataFlag::kNone},
};
constexpr int kGroupCount = sizeof kGroups / sizeof kGroups[0];
// Runs parallel to kGroups, row for row. Each entry is the one before plus the number of fields
// FieldsOf gives for that group: 1 + 15 = 16, 16 + 25 = 41, 41 + 87 = 128. Adding a field to one
// group therefore means raising the entries of the groups behind it.
const int kFirstSignal[kGroupCount] = {1, 16, 41, 128, 144, 164, 174};

// Gives a pointer into kGroups itself, which FirstSignalOf relies on to get the row number; the
// callers check it for null.
const UpsGroupLayout* LayoutOf(const std::string& cid2) {
    return FindUpsGroup(kGroups, kGroupCount, cid2);
}

// The four helpers fix how a value is written, and so its width in INFO: 8 characters for F, 2 for
// B, 4 for W, and the length of the text for T. Swapping one for another moves the fields behind
// it. B and W keep their integer in the double of NxrField, which holds it exactly.
NxrField F(const char* name, const char* unit, double value) {
    return NxrField{name, unit, NxrField::kFloat, value, {}};
}
NxrField B(const char* name, const char* unit, int value) {
    return NxrField{name, unit, NxrField::kByte, static_cast<double>(value), {}};
}
NxrField W(const char* name, const char* unit, int value) {
    return NxrField{name, unit, NxrField::kWord, static_cast<double>(value), {}};
}
NxrField T(const char* name, const char* unit, std::string text) {
    return NxrField{name, unit, NxrField::kText, 0.0, std::move(text)};
}

}  // namespace

// Only a text has a length of its own; the other kinds have a fixed width whatever their value.
int NxrField::Length() const {
    return kind == kText ? static_cast<int>(text.size()) : UpsFieldWidth(kind);
}

const char* NxrField::Type() const { return UpsDecoderName(kind); }

std::string NxrField::Hex() const { return UpsFieldText(kind, value, text); }

// Builds the state from top to bottom, and the order matters: the mode decides which voltages are
// zero, load and rated capacity give the output current, that gives the power, and the power gives
// the input current. Battery values follow from the mode and the battery state.
NxrState NxrStateOf(int address, int step, UpsSupply supply) {
    NxrState s;
    const double a = address;
    // A supply fault wins over the address, and battery wins over bypass. Without a fault,
    // addresses 6, 12 and 18 are on battery and 7 and 14 on bypass.
    s.mode = supply != UpsSupply::kAsAddressSays ? NxrState::kBattery
             : address % 6 == 0 ? NxrState::kBattery
             : address % 7 == 0 ? NxrState::kBypass
                                : NxrState::kInverter;
    const bool onBattery = s.mode == NxrState::kBattery;
    // Measured values wander a little from poll to poll: +-0.4 %.
    const double w = 1.0 + 0.002 * ((step % 5) - 2);
    // Sets the three phases apart. Input adds the offset and bypass subtracts it: at address 1
    // with w = 1 the input reads 219.5, 220.3 and 218.9 V, the bypass 221.4, 220.6 and 222.0 V.
    const double phase[3] = {0.0, 0.8, -0.6};

    // Repeats every five addresses: 20 kVA at address 1, 100 at address 5, 20 again at address 6.
    s.ratedKva = 20.0 * (1 + (address - 1) % 5);
    for (int p = 0; p < 3; ++p) {
        s.inputV[p] = onBattery ? 0.0 : (219.0 + 0.5 * a + phase[p]) * w;
        s.bypassV[p] = onBattery ? 0.0 : (221.0 + 0.4 * a - phase[p]) * w;
        s.outputV[p] = (220.0 + 0.3 * phase[p]) * w;
        // Phase A lies one point below B and C one above. At address 20 that is 79, 80 and 81 %,
        // well under the 105 % warning level in the ratings, which fits the overload alarms
        // staying 0.
        s.loadPct[p] = (20.0 + 3.0 * a + (p - 1)) * w;
        // The load is a share of one phase's third of the rated kVA, taken at the nominal 220 V.
        // Address 1, phase A, w = 1: 22 % of 20 kVA is 4400 VA, a third is 1466.7 VA, which gives
        // 6.67 A.
        s.outputA[p] = s.loadPct[p] / 100.0 * s.ratedKva * 1000.0 / 3.0 / 220.0;
        s.apparentKva[p] = s.outputV[p] * s.outputA[p] / 1000.0;
        s.powerFactor[p] = 0.92 + 0.002 * (address % 4) + 0.001 * p;
        s.activeKw[p] = s.apparentKva[p] * s.powerFactor[p];
        // The input supplies the output power at an efficiency of 0.95. On battery inputV is 0, so
        // the test also keeps this from dividing by zero.
        s.inputA[p] = onBattery ? 0.0 : s.activeKw[p] * 1000.0 / (s.inputV[p] * 0.95);
    }
    // Cycles through 49.99, 50.00 and 50.01 Hz; the bypass frequency moves the opposite way.
    s.inputHz = onBattery ? 0.0 : 50.0 + 0.01 * ((step % 3) - 1);
    s.bypassHz = onBattery ? 0.0 : 50.0 - 0.01 * ((step % 3) - 1);
    s.outputHz = 50.0;

    s.cells = 240;
    // Discharging comes first, so address 12, divisible by both 4 and 6, reports 2 and not boost.
    // With w = 1 and 240 cells, float gives 540 V, boost 564 V, and address 6 on battery 1.988 *
    // 240 = 477.12 V.
    s.batteryState = onBattery ? 2 : (address % 4 == 0 ? 1 : 0);
    const double cellV = onBattery ? 2.0 - 0.002 * a : (s.batteryState == 1 ? 2.35 : 2.25);
    s.batteryV = cellV * s.cells * w;
    s.batteryA = onBattery ? -(15.0 + a) * w : (2.0 + 0.1 * a) * w;
    // A supply fault sets a fixed charge. Otherwise a unit on battery has less the higher its
    // address: 85 % at 6, 70 % at 12 and 55 % at 18, of which only the last is under the 60 %
    // limit of the low battery alarm.
    s.capacityPct = supply == UpsSupply::kOnBattery    ? 80.0
                    : supply == UpsSupply::kLowBattery ? 20.0
                    : onBattery                        ? 100.0 - 2.5 * a
                                                       : 100.0;
    s.remainingMin = onBattery ? 10.0 + a : 60.0 + 2.0 * a;
    s.batteryC = (25.0 + 0.2 * a) * w;
    // The alarm limit is 35 C. Address 18 peaks at 34.8 * 1.004 = 34.94 and address 19 never drops
    // below 35.4 * 0.996 = 35.26, so the wander does not switch the alarm on and off.
    s.ambientC = (24.0 + 0.6 * a) * w;
    s.rectifierC = (40.0 + 0.5 * a) * w;
    s.inverterC = (42.0 + 0.5 * a) * w;
    s.busV = (800.0 + a) * w;

    s.batteryAh = 100.0 * (1 + (address - 1) % 3);
    s.strings = 1 + address % 2;
    s.modules = 10;
    s.modulesOnline = address % 5 == 0 ? 9 : 10;
    // Only the step adds to the hours, 0.01 per answer, so the value does not depend on real time.
    s.runHours = 15000.0 + 250.0 * a + 0.01 * step;
    s.discharges = 3 + address;
    return s;
}

// The order of the entries is the wire order and the signal order at once. In here a plain
// kBattery or kOutput is the CID2 text of the class, while the supply mode needs NxrState:: in
// front.
std::vector<NxrField> UpsNxrModel::FieldsOf(const std::string& cid2, int address, int step, UpsSupply supply) {
    const NxrState s = NxrStateOf(address, step, supply);
    const bool onBattery = s.mode == NxrState::kBattery;
    const bool onBypass = s.mode == NxrState::kBypass;
    const double a = address;
    if (cid2 == kAnalog) {
        return {
            F("Input voltage A", "V", s.inputV[0]),     F("Input voltage B", "V", s.inputV[1]),
            F("Input voltage C", "V", s.inputV[2]),     F("Input frequency", "Hz", s.inputHz),
            F("Bypass voltage A", "V", s.bypassV[0]),   F("Bypass voltage B", "V", s.bypassV[1]),
            F("Bypass voltage C", "V", s.bypassV[2]),   F("Bypass frequency", "Hz", s.bypassHz),
            F("Output voltage A", "V", s.outputV[0]),   F("Output voltage B", "V", s.outputV[1]),
            F("Output voltage C", "V", s.outputV[2]),   F("Output frequency", "Hz", s.outputHz),
            F("Output current A", "A", s.outputA[0]),   F("Output current B", "A", s.outputA[1]),
            F("Output current C", "A", s.outputA[2]),
        };
    }
    if (cid2 == kOutput) {
        return {
            F("Output load A", "%", s.loadPct[0]),
            F("Output load B", "%", s.loadPct[1]),
            F("Output load C", "%", s.loadPct[2]),
            F("Output active power A", "kW", s.activeKw[0]),
            F("Output active power B", "kW", s.activeKw[1]),
            F("Output active power C", "kW", s.activeKw[2]),
            F("Output apparent power A", "kVA", s.apparentKva[0]),
            F("Output apparent power B", "kVA", s.apparentKva[1]),
            F("Output apparent power C", "kVA", s.apparentKva[2]),
            F("Output power factor A", "", s.powerFactor[0]),
            F("Output power factor B", "", s.powerFactor[1]),
            F("Output power factor C", "", s.powerFactor[2]),
            F("Input current A", "A", s.inputA[0]),
            F("Input current B", "A", s.inputA[1]),
            F("Input current C", "A", s.inputA[2]),
            F("Battery voltage", "V", s.batteryV),
            F("Battery current", "A", s.batteryA),
            F("Battery capacity", "%", s.capacityPct),
            F("Battery remaining time", "min", s.remainingMin),
            F("Battery temperature", "C", s.batteryC),
            F("Ambient temperature", "C", s.ambientC),
            F("Rectifier temperature", "C", s.rectifierC),
            F("Inverter temperature", "C", s.inverterC),
            F("DC bus voltage", "V", s.busV),
            B("Battery state", "", s.batteryState),
        };
    }
    if (cid2 == kAlarms) {
        // Losing the mains takes input and bypass away together, so one flag drives the voltage
        // and frequency alarms of both. The low battery alarm is judged by the capacity, not by
        // the voltage.
        const int inLow = onBattery ? 1 : 0;
        const int hot = s.ambientC > 35.0 ? 1 : 0;
        std::vector<NxrField> f = {
            B("Summary alarm", "", onBattery || onBypass || hot || s.modulesOnline < s.modules ? 1 : 0),
            B("Input voltage A abnormal", "", inLow),
            B("Input voltage B abnormal", "", inLow),
            B("Input voltage C abnormal", "", inLow),
            B("Input frequency abnormal", "", inLow),
            B("Input phase sequence wrong", "", 0),
            B("Bypass voltage A abnormal", "", inLow),
            B("Bypass voltage B abnormal", "", inLow),
            B("Bypass voltage C abnormal", "", inLow),
            B("Bypass frequency abnormal", "", inLow),
            B("Bypass phase sequence wrong", "", 0),
            B("Output voltage A abnormal", "", 0),
            B("Output voltage B abnormal", "", 0),
            B("Output voltage C abnormal", "", 0),
            B("Output overload A", "", 0),
            B("Output overload B", "", 0),
            B("Output overload C", "", 0),
            B("Output short circuit", "", 0),
            B("Output off", "", 0),
            B("Rectifier fault", "", 0),
            B("Inverter fault", "", onBypass ? 1 : 0),
            B("Charger fault", "", 0),
            B("Static switch fault", "", 0),
            B("Battery voltage low", "", onBattery && s.capacityPct < 60.0 ? 1 : 0),
            B("Battery end of discharge", "", 0),
            B("Battery disconnected", "", 0),
            B("Battery over temperature", "", 0),
            B("Battery test failed", "", 0),
            B("Battery discharging", "", onBattery ? 1 : 0),
            B("DC bus over voltage", "", 0),
            B("DC bus under voltage", "", 0),
            B("Rectifier over temperature", "", 0),
            B("Inverter over temperature", "", 0),
            B("Ambient over temperature", "", hot),
            B("Fan fault", "", 0),
            B("Emergency power off", "", 0),
            B("Maintenance bypass closed", "", 0),
            B("Parallel communication fault", "", 0),
            B("Parallel load sharing fault", "", 0),
            B("Auxiliary power fault", "", 0),
            B("Input neutral lost", "", 0),
            B("Input breaker open", "", 0),
        };
        // Indexed by kind of alarm first and module second, the other way round from the order in
        // which the loop sends them.
        static const char* const kModuleAlarms[5][9] = {
            {"Module 1 rectifier fault", "Module 2 rectifier fault", "Module 3 rectifier fault",
             "Module 4 rectifier fault", "Module 5 rectifier fault", "Module 6 rectifier fault",
             "Module 7 rectifier fault", "Module 8 rectifier fault", "Module 9 rectifier fault"},
            {"Module 1 inverter fault", "Module 2 inverter fault", "Module 3 inverter fault",
             "Module 4 inverter fault", "Module 5 inverter fault", "Module 6 inverter fault",
             "Module 7 inverter fault", "Module 8 inverter fault", "Module 9 inverter fault"},
            {"Module 1 over temperature", "Module 2 over temperature", "Module 3 over temperature",
             "Module 4 over temperature", "Module 5 over temperature", "Module 6 over temperature",
             "Module 7 over temperature", "Module 8 over temperature", "Module 9 over temperature"},
            {"Module 1 fan fault", "Module 2 fan fault", "Module 3 fan fault", "Module 4 fan fault",
             "Module 5 fan fault", "Module 6 fan fault", "Module 7 fan fault", "Module 8 fan fault",
             "Module 9 fan fault"},
            {"Module 1 communication lost", "Module 2 communication lost",
             "Module 3 communication lost", "Module 4 communication lost",
             "Module 5 communication lost", "Module 6 communication lost",
             "Module 7 communication lost", "Module 8 communication lost",
             "Module 9 communication lost"},
        };
        // Module by module: rectifier, inverter, temperature, fan, link. The
        // unit one module short has lost module 3's link after its fan failed.
        const bool moduleDown = s.modulesOnline < s.modules;
        // The module must be the outer loop, so that its five alarms stay together. They follow
        // the 42 alarms above, which makes alarm k of module m signal 41 + 42 + 5 * m + k: the fan
        // fault of module 3 (m = 2, k = 3) is signal 96 and its lost link 97.
        for (int m = 0; m < 9; ++m) {
            for (int k = 0; k < 5; ++k) {
                int on = moduleDown && m == 2 && (k == 3 || k == 4) ? 1 : 0;
                f.push_back(B(kModuleAlarms[k][m], "", on));
            }
        }
        return f;
    }
    // The inverter is off only on bypass, since on battery it still feeds the output. The charger
    // state has its own numbering: battery state 1 (boost) becomes 2, 0 (float) becomes 1, and
    // discharging becomes 0.
    if (cid2 == kStatus) {
        return {
            B("Supply mode", "", onBattery ? 2 : onBypass ? 1 : 0),
            B("Rectifier on", "", onBattery ? 0 : 1),
            B("Inverter on", "", onBypass ? 0 : 1),
            B("Charger state", "", onBattery ? 0 : s.batteryState == 1 ? 2 : 1),
            B("Static switch on bypass", "", onBypass ? 1 : 0),
            B("Bypass available", "", onBattery ? 0 : 1),
            B("Battery test running", "", 0),
            B("Input breaker closed", "", 1),
            B("Output breaker closed", "", 1),
            B("Bypass breaker closed", "", 1),
            B("Maintenance bypass breaker closed", "", 0),
            B("Battery breaker closed", "", 1),
            B("Parallel operation", "", 0),
            B("Generator input", "", 0),
            B("ECO mode enabled", "", 0),
            B("Remote control enabled", "", 1),
        };
    }
    // Some values repeat numbers used elsewhere and must change with them: 2.25 and 2.35 V per
    // cell are the charging voltages in NxrStateOf, and 35 C is the limit of the ambient alarm.
    // The charge current limit is a tenth of the capacity, so 10, 20 or 30 A.
    if (cid2 == kRatings) {
        return {
            F("Rated capacity", "kVA", s.ratedKva),
            F("Rated output voltage", "V", 220.0),
            F("Rated output frequency", "Hz", 50.0),
            F("Rated input voltage", "V", 380.0),
            F("Rated battery voltage", "V", 480.0),
            F("Battery capacity", "Ah", s.batteryAh),
            F("Battery cells per string", "", s.cells),
            F("Battery strings", "", s.strings),
            F("Battery low voltage limit", "V", 440.0),
            F("Battery end of discharge voltage", "V", 420.0),
            F("Float charge voltage per cell", "V", 2.25),
            F("Boost charge voltage per cell", "V", 2.35),
            F("Charge current limit", "A", 0.1 * s.batteryAh),
            F("Input voltage high limit", "V", 264.0),
            F("Input voltage low limit", "V", 176.0),
            F("Bypass voltage high limit", "V", 242.0),
            F("Bypass voltage low limit", "V", 198.0),
            F("Bypass frequency range", "Hz", 5.0),
            F("Overload warning level", "%", 105.0),
            F("Ambient temperature high limit", "C", 35.0),
        };
    }
    if (cid2 == kIdentity) {
        char serial[16];
        // Zero padding keeps the serial number at 12 characters: address 1 ends in 001111, address
        // 20 in 022220. A text carries no length in INFO, so a longer or shorter one would move
        // the software version from 25 and the fields after it. With its terminator the text takes
        // 13 of the 16 bytes.
        std::snprintf(serial, sizeof serial, "202612%06d", address * 1111);
        return {
            T("Serial number", "", serial),
            T("Software version", "", "0312"),
            F("Running hours", "h", s.runHours),
            F("Inverter running hours", "h", 0.9 * s.runHours),
            W("Battery discharge count", "", s.discharges),
            F("Last discharge duration", "min", 5.0 + a),
            F("Total discharge time", "min", (5.0 + a) * s.discharges),
            B("Power modules installed", "", s.modules),
            B("Power modules online", "", s.modulesOnline),
            B("Parallel unit number", "", 1 + (address - 1) % 4),
        };
    }
    if (cid2 == kBattery) {
        // The extremes are set around the average, so min, average and max stay in order: 540 V
        // over 240 cells gives 2.25 V, with 2.265 V as maximum and 2.238 V as minimum.
        const double cell = s.batteryV / s.cells;
        return {
            F("Battery string voltage", "V", s.batteryV),
            F("Battery string current", "A", s.batteryA),
            F("Battery cell voltage max", "V", cell + 0.015),
            F("Battery cell voltage min", "V", cell - 0.012),
            F("Battery cell voltage average", "V", cell),
            F("Battery temperature max", "C", s.batteryC + 1.5),
            F("Battery temperature min", "C", s.batteryC - 1.0),
            F("Battery internal resistance max", "mOhm", 0.8 + 0.02 * a),
            F("Battery state of health", "%", 98.0 - 0.5 * a),
            F("Battery ripple current", "A", 0.8 + 0.05 * a),
        };
    }
    // With the empty prefix from PrefixOf, this makes InfoOf return an empty text for an unknown
    // CID2.
    return {};
}

// Decides where the fields begin: at 15 behind a "00" DATAFLAG, at 13 when the group has none.
std::string UpsNxrModel::PrefixOf(const std::string& cid2) {
    const UpsGroupLayout* layout = LayoutOf(cid2);
    return layout == nullptr ? "" : UpsDataFlagText(layout->dataFlag, false);
}

std::string UpsNxrModel::RequestInfoOf(const std::string& cid2) {
    const UpsGroupLayout* layout = LayoutOf(cid2);
    return layout == nullptr ? "" : layout->requestInfo;
}

int UpsNxrModel::FirstSignalOf(const std::string& cid2) {
    const UpsGroupLayout* layout = LayoutOf(cid2);
    // The distance from the start of kGroups is the row number, which is also the index into
    // kFirstSignal. Signals count from 1, so 0 is free to mean unknown.
    return layout == nullptr ? 0 : kFirstSignal[layout - kGroups];
}

std::string UpsNxrModel::InfoOf(const std::string& cid2, int address, int step, UpsSupply supply) {
    std::string info = PrefixOf(cid2);
    for (const NxrField& field : FieldsOf(cid2, address, step, supply)) info += field.Hex();
    return info;
}

// The steps are counted per unit, not per group, so a poll of one CID2 also moves on the values
// that the next CID2 reports.
UpsNxrModel::UpsNxrModel()
    : UpsGroupModel("10", "2A", kGroups, kGroupCount, UpsStepCount::kPerUnit) {}

// Looks up the supply fault of the address on each call, then goes through the same InfoOf that
// outside callers can use. To predict an answer of a unit with a fault, they must pass that supply
// too.
std::string UpsNxrModel::Info(int group, int address, int step) const {
    return InfoOf(Group(group).cid2, address, step, FaultsFor(address).supply);
}

}  // namespace varnex::sim
