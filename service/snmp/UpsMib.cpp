/*
 * Turns a snapshot of one unit into the objects and alarms it shows in the UPS MIB, and answers
 * questions about the MIB's OIDs. One table drives both halves: a row with an object maps a
 * reading to a value, a row without one maps a status flag or alarm reading to a well-known alarm.
 * BuildUnitView first lays out the identity and line tables, then fills in current readings, then
 * derives alarms, battery status, output source and time on battery. That order matters, because
 * the first value put at an instance stays. Apart from constant tables, the only state carried
 * from one build to the next is the UnitMemory the caller passes in.
 */
#include "service/snmp/UpsMib.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "service/SignalUnits.h"
#include "service/upsd/UnitVariables.h"

namespace varnex::service::snmp {
namespace {

// Filler for the rows that carry a reading. Loops tell the two kinds of row apart by whether
// object is null, not by this value.
constexpr WellKnownAlarm kNone = static_cast<WellKnownAlarm>(0);

// The one table from the vocabulary of readings to the UPS MIB. Values are
// taken in their base unit (SignalUnits: volts, amperes, hertz, seconds,
// ratio, watts, voltamperes, celsius) and turned into the MIB's: "RMS
// Volts" are whole volts, "0.1 Volt DC" tenths, "0.1 RMS Amp" tenths,
// "0.1 Hertz" tenths, minutes, percent.
const std::vector<MibRow> kRows = {
    {"device.mfr", "1.3.6.1.2.1.33.1.1.1", "upsIdentManufacturer", kScalar, 0, kNone},
    {"device.model", "1.3.6.1.2.1.33.1.1.2", "upsIdentModel", kScalar, 0, kNone},
    {"ups.firmware", "1.3.6.1.2.1.33.1.1.3", "upsIdentUPSSoftwareVersion", kScalar, 0, kNone},
    {"battery.discharge.duration", "1.3.6.1.2.1.33.1.2.2", "upsSecondsOnBattery", kScalar, 1, kNone},
    {"battery.runtime", "1.3.6.1.2.1.33.1.2.3", "upsEstimatedMinutesRemaining", kScalar, 1.0 / 60, kNone},
    {"battery.charge", "1.3.6.1.2.1.33.1.2.4", "upsEstimatedChargeRemaining", kScalar, 100, kNone},
    {"battery.voltage", "1.3.6.1.2.1.33.1.2.5", "upsBatteryVoltage", kScalar, 10, kNone},
    {"battery.current", "1.3.6.1.2.1.33.1.2.6", "upsBatteryCurrent", kScalar, 10, kNone},
    {"battery.temperature", "1.3.6.1.2.1.33.1.2.7", "upsBatteryTemperature", kScalar, 1, kNone},
    {"input.frequency", "1.3.6.1.2.1.33.1.3.3.1.2", "upsInputFrequency", kEveryLine, 10, kNone},
    {"input.voltage", "1.3.6.1.2.1.33.1.3.3.1.3", "upsInputVoltage", kLine, 1, kNone},
    {"input.current", "1.3.6.1.2.1.33.1.3.3.1.4", "upsInputCurrent", kLine, 10, kNone},
    {"input.realpower", "1.3.6.1.2.1.33.1.3.3.1.5", "upsInputTruePower", kLine, 1, kNone},
    {"output.frequency", "1.3.6.1.2.1.33.1.4.2", "upsOutputFrequency", kScalar, 10, kNone},
    {"output.voltage", "1.3.6.1.2.1.33.1.4.4.1.2", "upsOutputVoltage", kLine, 1, kNone},
    {"output.current", "1.3.6.1.2.1.33.1.4.4.1.3", "upsOutputCurrent", kLine, 10, kNone},
    {"output.realpower", "1.3.6.1.2.1.33.1.4.4.1.4", "upsOutputPower", kLine, 1, kNone},
    {"ups.load", "1.3.6.1.2.1.33.1.4.4.1.5", "upsOutputPercentLoad", kLine, 100, kNone},
    {"input.bypass.frequency", "1.3.6.1.2.1.33.1.5.1", "upsBypassFrequency", kScalar, 10, kNone},
    {"input.bypass.voltage", "1.3.6.1.2.1.33.1.5.3.1.2", "upsBypassVoltage", kLine, 1, kNone},
    {"input.bypass.current", "1.3.6.1.2.1.33.1.5.3.1.3", "upsBypassCurrent", kLine, 10, kNone},
    {"input.voltage.nominal", "1.3.6.1.2.1.33.1.9.1", "upsConfigInputVoltage", kScalar, 1, kNone},
    {"output.voltage.nominal", "1.3.6.1.2.1.33.1.9.3", "upsConfigOutputVoltage", kScalar, 1, kNone},
    {"output.frequency.nominal", "1.3.6.1.2.1.33.1.9.4", "upsConfigOutputFreq", kScalar, 10, kNone},
    {"ups.power.nominal", "1.3.6.1.2.1.33.1.9.5", "upsConfigOutputVA", kScalar, 1, kNone},
    {"ups.realpower.nominal", "1.3.6.1.2.1.33.1.9.6", "upsConfigOutputPower", kScalar, 1, kNone},
    // Alarms: the status flags first, then the vocabulary's alarms and states.
    {"ups.status=OB", nullptr, "upsAlarmOnBattery", kScalar, 0, WellKnownAlarm::kOnBattery},
    {"ups.status=LB", nullptr, "upsAlarmLowBattery", kScalar, 0, WellKnownAlarm::kLowBattery},
    {"ups.status=BYPASS", nullptr, "upsAlarmOnBypass", kScalar, 0, WellKnownAlarm::kOnBypass},
    {"ups.status=OVER", nullptr, "upsAlarmOutputOverload", kScalar, 0, WellKnownAlarm::kOutputOverload},
    {"ups.status=OFF", nullptr, "upsAlarmUpsOutputOff", kScalar, 0, WellKnownAlarm::kUpsOutputOff},
    {"alarm.battery_low", nullptr, "upsAlarmLowBattery", kScalar, 0, WellKnownAlarm::kLowBattery},
    {"alarm.battery_end_of_discharge", nullptr, "upsAlarmDepletedBattery", kScalar, 0,
     WellKnownAlarm::kDepletedBattery},
    {"alarm.battery_fault", nullptr, "upsAlarmBatteryBad", kScalar, 0, WellKnownAlarm::kBatteryBad},
    {"alarm.battery_replace", nullptr, "upsAlarmBatteryBad", kScalar, 0, WellKnownAlarm::kBatteryBad},
    {"alarm.battery_disconnected", nullptr, "upsAlarmBatteryBad", kScalar, 0, WellKnownAlarm::kBatteryBad},
    {"alarm.battery_cell_voltage", nullptr, "upsAlarmBatteryBad", kScalar, 0, WellKnownAlarm::kBatteryBad},
    {"alarm.battery_test_failed", nullptr, "upsAlarmDiagnosticTestFailed", kScalar, 0,
     WellKnownAlarm::kDiagnosticTestFailed},
    {"alarm.battery_temperature", nullptr, "upsAlarmTempBad", kScalar, 0, WellKnownAlarm::kTempBad},
    {"alarm.over_temperature", nullptr, "upsAlarmTempBad", kScalar, 0, WellKnownAlarm::kTempBad},
    {"alarm.rectifier_temperature", nullptr, "upsAlarmTempBad", kScalar, 0, WellKnownAlarm::kTempBad},
    {"alarm.ambient_temperature", nullptr, "upsAlarmTempBad", kScalar, 0, WellKnownAlarm::kTempBad},
    {"alarm.input_failure", nullptr, "upsAlarmInputBad", kScalar, 0, WellKnownAlarm::kInputBad},
    {"alarm.input_voltage", nullptr, "upsAlarmInputBad", kScalar, 0, WellKnownAlarm::kInputBad},
    {"alarm.input_frequency", nullptr, "upsAlarmInputBad", kScalar, 0, WellKnownAlarm::kInputBad},
    {"alarm.input_phase_lost", nullptr, "upsAlarmInputBad", kScalar, 0, WellKnownAlarm::kInputBad},
    {"alarm.input_phase_sequence", nullptr, "upsAlarmInputBad", kScalar, 0, WellKnownAlarm::kInputBad},
    {"alarm.output_voltage", nullptr, "upsAlarmOutputBad", kScalar, 0, WellKnownAlarm::kOutputBad},
    {"alarm.output_frequency", nullptr, "upsAlarmOutputBad", kScalar, 0, WellKnownAlarm::kOutputBad},
    {"alarm.output_fault", nullptr, "upsAlarmOutputBad", kScalar, 0, WellKnownAlarm::kOutputBad},
    {"alarm.output_short_circuit", nullptr, "upsAlarmOutputBad", kScalar, 0, WellKnownAlarm::kOutputBad},
    {"alarm.output_overload", nullptr, "upsAlarmOutputOverload", kScalar, 0, WellKnownAlarm::kOutputOverload},
    {"alarm.output_overload_timeout", nullptr, "upsAlarmOutputOverload", kScalar, 0,
     WellKnownAlarm::kOutputOverload},
    {"alarm.output_off", nullptr, "upsAlarmUpsOutputOff", kScalar, 0, WellKnownAlarm::kUpsOutputOff},
    {"alarm.on_bypass", nullptr, "upsAlarmOnBypass", kScalar, 0, WellKnownAlarm::kOnBypass},
    {"alarm.bypass_voltage", nullptr, "upsAlarmBypassBad", kScalar, 0, WellKnownAlarm::kBypassBad},
    {"alarm.bypass_frequency", nullptr, "upsAlarmBypassBad", kScalar, 0, WellKnownAlarm::kBypassBad},
    {"alarm.bypass_failure", nullptr, "upsAlarmBypassBad", kScalar, 0, WellKnownAlarm::kBypassBad},
    {"alarm.bypass_phase_sequence", nullptr, "upsAlarmBypassBad", kScalar, 0, WellKnownAlarm::kBypassBad},
    {"alarm.charger", nullptr, "upsAlarmChargerFailed", kScalar, 0, WellKnownAlarm::kChargerFailed},
    {"alarm.charger_overvoltage", nullptr, "upsAlarmChargerFailed", kScalar, 0, WellKnownAlarm::kChargerFailed},
    {"alarm.fan", nullptr, "upsAlarmFanFailure", kScalar, 0, WellKnownAlarm::kFanFailure},
    {"alarm.fuse", nullptr, "upsAlarmFuseFailure", kScalar, 0, WellKnownAlarm::kFuseFailure},
    {"alarm.summary", nullptr, "upsAlarmGeneralFault", kScalar, 0, WellKnownAlarm::kGeneralFault},
    {"alarm.inverter", nullptr, "upsAlarmGeneralFault", kScalar, 0, WellKnownAlarm::kGeneralFault},
    {"alarm.rectifier", nullptr, "upsAlarmGeneralFault", kScalar, 0, WellKnownAlarm::kGeneralFault},
    {"alarm.static_switch", nullptr, "upsAlarmGeneralFault", kScalar, 0, WellKnownAlarm::kGeneralFault},
    {"alarm.control_board", nullptr, "upsAlarmGeneralFault", kScalar, 0, WellKnownAlarm::kGeneralFault},
    {"ups.shutdown.active", nullptr, "upsAlarmShutdownPending", kScalar, 0, WellKnownAlarm::kShutdownPending},
    {"battery.test.running", nullptr, "upsAlarmTestInProgress", kScalar, 0, WellKnownAlarm::kTestInProgress},
};

// The objects the view builds beside the table's readings.
const char* const kIdentAgentVersion = "1.3.6.1.2.1.33.1.1.4";
// Like its neighbours, this stops at the object itself: a scalar's instance needs a further 0,
// which the callers append using With.
const char* const kIdentName = "1.3.6.1.2.1.33.1.1.5";
const char* const kIdentAttached = "1.3.6.1.2.1.33.1.1.6";
const char* const kBatteryStatus = "1.3.6.1.2.1.33.1.2.1";
// The same object as the battery.discharge.duration row, so the unit's own count and the computed
// fallback land on one instance and Put can choose between them.
const char* const kSecondsOnBattery = "1.3.6.1.2.1.33.1.2.2";
const char* const kOutputSource = "1.3.6.1.2.1.33.1.4.1";
const char* const kAlarmsPresent = "1.3.6.1.2.1.33.1.6.1";
// Columns are reached by appending their number to this entry, as AlarmColumnOid does.
const char* const kAlarmEntry = "1.3.6.1.2.1.33.1.6.2.1";

// Each table of lines: its entry, its NumLines object and its LineIndex column.
struct LineTable {
    // A column's OID is this plus its number, so the LineIndex column is not stored: it is entry
    // plus 1.
    const char* entry;
    // A scalar beside the table, not below entry, so OidUnder(numLines, entry) is false.
    const char* numLines;
};
// BuildUnitView uses the addresses of these elements as map keys, so they have to be walked by
// reference; a copied LineTable would never be found in that map.
const LineTable kLineTables[] = {
    {"1.3.6.1.2.1.33.1.3.3.1", "1.3.6.1.2.1.33.1.3.2"},
    {"1.3.6.1.2.1.33.1.4.4.1", "1.3.6.1.2.1.33.1.4.3"},
    {"1.3.6.1.2.1.33.1.5.3.1", "1.3.6.1.2.1.33.1.5.2"},
};

// The line a label names: "phase=L2" is line 2; 0 for none.
int LineOf(const std::string& label) {
    // The L is part of the key, so a label such as "phase=N" gives 0 here although HasPhase is
    // true for it.
    const std::string key = "phase=L";
    size_t at = label.find(key);
    if (at == std::string::npos) return 0;
    at += key.size();
    int line = 0;
    while (at < label.size() && label[at] >= '0' && label[at] <= '9') line = line * 10 + (label[at++] - '0');
    // "phase=L1-L2" is between two lines: no line of the table.
    if (at < label.size() && label[at] == '-') return 0;
    // Still 0 when no digit followed the L, which callers treat as no line of a table.
    return line;
}

bool HasPhase(const std::string& label) { return label.find("phase=") != std::string::npos; }

// For example 1.3.6.1.2.1.33.1.3.3.1.3 lies under the first entry, so the input table is returned.
// Callers ask only for rows that are not kScalar, and each of those has its column under one of
// the entries, so they use the result without a null check.
const LineTable* TableOfColumn(const Oid& column) {
    for (const LineTable& t : kLineTables)
        if (OidUnder(column, ParseOid(t.entry))) return &t;
    return nullptr;
}

// Sets the number alone and leaves the type at MibValue's default, which therefore has to be the
// integer kind.
MibValue Integer(long n) {
    MibValue v;
    v.number = n;
    return v;
}

MibValue Text(const std::string& text) {
    MibValue v;
    v.type = MibValue::Type::kString;
    v.text = text;
    return v;
}

// Takes the OID by value, so the caller's copy stays as it was and calls can be nested to append a
// column and then a line.
Oid With(Oid oid, uint32_t sub) {
    oid.push_back(sub);
    return oid;
}

// Puts a value unless an earlier reading gave the instance one.
void Put(UnitView* view, const Oid& instance, const MibValue& value) { view->objects.emplace(instance, value); }

// Strips only spaces and tabs. A text of nothing else becomes empty, and BuildUnitView then leaves
// the object out.
std::string Trimmed(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    return text.substr(a, b - a);
}

}  // namespace

// Gives an empty Oid for malformed text: an empty part as in "1..3", a character that is no digit,
// or a number above 32 bits. Callers that parse outside input must check for that, since an empty
// prefix matches everything in OidUnder.
Oid ParseOid(const std::string& text) {
    Oid oid;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('.', at);
        if (end == std::string::npos) end = text.size();
        if (end == at) return {};
        uint64_t n = 0;
        for (size_t i = at; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9') return {};
            n = n * 10 + static_cast<uint64_t>(text[i] - '0');
            // Checked after each digit, so n is at most 32 bits wide before the next
            // multiplication and the 64-bit sum cannot wrap.
            if (n > 0xFFFFFFFFu) return {};
        }
        oid.push_back(static_cast<uint32_t>(n));
        at = end + 1;
    }
    return oid;
}

std::string OidText(const Oid& oid) {
    std::string text;
    for (uint32_t n : oid) text += (text.empty() ? "" : ".") + std::to_string(n);
    return text;
}

// An OID counts as under itself. The size test has to come first, because std::equal reads as many
// elements of oid as prefix has.
bool OidUnder(const Oid& oid, const Oid& prefix) {
    return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

const Oid& UpsMibRoot() {
    static const Oid root = ParseOid("1.3.6.1.2.1.33");
    return root;
}

// The enum's numeric value becomes the last part of the OID, so renumbering WellKnownAlarm would
// change what managers see.
Oid AlarmOid(WellKnownAlarm alarm) { return With(ParseOid("1.3.6.1.2.1.33.1.6.3"), static_cast<uint32_t>(alarm)); }

// Several rows can share an alarm, but they carry the same name, so the first match will do. Lost
// communication has no row, since it comes from the unit being offline and not from a reading; an
// alarm without a row gets its number, as in "upsWellKnownAlarms.7" for a value of 7.
std::string AlarmName(WellKnownAlarm alarm) {
    if (alarm == WellKnownAlarm::kCommunicationsLost) return "upsAlarmCommunicationsLost";
    for (const MibRow& row : kRows)
        if (row.object == nullptr && row.alarm == alarm) return row.name;
    return "upsWellKnownAlarms." + std::to_string(static_cast<uint32_t>(alarm));
}

// The table is built during static initialization of this file, so it must not be asked for from
// another file's static initializers.
const std::vector<MibRow>& MibRows() { return kRows; }

Oid AlarmsPresentOid() { return With(ParseOid(kAlarmsPresent), 0); }
// Ends at the column; the instance of a row needs its index appended.
Oid AlarmColumnOid(int column) { return With(ParseOid(kAlarmEntry), static_cast<uint32_t>(column)); }
Oid TrapOid(int number) { return With(ParseOid("1.3.6.1.2.1.33.2"), static_cast<uint32_t>(number)); }

// Gives the instance, with its final 0, of a scalar by its MIB name. Columns of the line tables
// are not found, as they have no single instance, and an unknown name gives an empty Oid.
Oid ObjectOid(const char* name) {
    const std::string wanted = name;
    for (const MibRow& row : kRows)
        if (row.object != nullptr && wanted == row.name && row.place == kScalar) return With(ParseOid(row.object), 0);
    // The names from here on belong to objects BuildUnitView makes itself, so a new one of that
    // kind needs a line here to be found.
    if (wanted == "upsIdentName") return With(ParseOid(kIdentName), 0);
    if (wanted == "upsSecondsOnBattery") return With(ParseOid(kSecondsOnBattery), 0);
    if (wanted == "upsBatteryStatus") return With(ParseOid(kBatteryStatus), 0);
    if (wanted == "upsOutputSource") return With(ParseOid(kOutputSource), 0);
    return {};
}

// Tells whether an OID could be an instance of an object served here, not whether a given unit has
// a value for it.
bool IsUpsObject(const Oid& oid) {
    // Parsed once, on the first call, and shared by later ones. An object added to BuildUnitView
    // outside kRows must be added here too.
    static const std::vector<Oid> objects = [] {
        std::vector<Oid> all;
        for (const MibRow& row : kRows)
            if (row.object != nullptr) all.push_back(ParseOid(row.object));
        for (const char* o : {kIdentAgentVersion, kIdentName, kIdentAttached, kBatteryStatus, kSecondsOnBattery,
                              kOutputSource, kAlarmsPresent})
            all.push_back(ParseOid(o));
        for (const LineTable& t : kLineTables) {
            all.push_back(ParseOid(t.numLines));
            all.push_back(With(ParseOid(t.entry), 1));
        }
        for (int column = 1; column <= 3; ++column) all.push_back(AlarmColumnOid(column));
        return all;
    }();
    // The OID must be longer than the object: 1.3.6.1.2.1.33.1.2.3.0 passes as an instance, while
    // 1.3.6.1.2.1.33.1.2.3 names the object only and does not.
    for (const Oid& object : objects)
        if (OidUnder(oid, object) && oid.size() > object.size()) return true;
    return false;
}

// in.unit and memory must not be null; in.mapping may be. The caller has to keep one UnitMemory
// for each unit and pass the same one every time, or the time on battery would restart or mix
// units.
UnitView BuildUnitView(const ViewInputs& in, UnitMemory* memory) {
    UnitView view;
    const UnitSnapshot& unit = *in.unit;
    // A named local, because signals may refer to it until the function returns.
    const std::vector<catalog::SignalInfo> noSignals;
    const std::vector<catalog::SignalInfo>& signals = unit.signals ? *unit.signals : noSignals;

    // What the config says, shown whatever the readings: the unit's name and
    // description, the agent, and the lines of each table its type has.
    Put(&view, With(ParseOid(kIdentAgentVersion), 0), Text(in.agentVersion));
    Put(&view, With(ParseOid(kIdentName), 0), Text(unit.upsName));
    Put(&view, With(ParseOid(kIdentAttached), 0), Text(unit.description));
    // The lines of each table: from the type's signals (labelled by phase, or line 1).
    std::map<const LineTable*, std::set<int>> lines;
    std::set<std::string> phased;  // readings that carry a phase label somewhere on this type
    for (const catalog::SignalInfo& s : signals)
        if (HasPhase(s.label)) phased.insert(s.reading);
    // Lines come from the signals the type declares, not from readings, so a table keeps its shape
    // while values are missing or the unit is offline. Signals labelled L1, L2 and L3 give {1, 2,
    // 3}; "phase=L1-L2" adds none.
    for (const MibRow& row : kRows) {
        if (row.object == nullptr || row.place == kScalar) continue;
        const LineTable* table = TableOfColumn(ParseOid(row.object));
        for (const catalog::SignalInfo& s : signals) {
            if (s.reading != row.reading) continue;
            const int line = LineOf(s.label);
            if (line > 0) lines[table].insert(line);
            else if (!HasPhase(s.label)) lines[table].insert(1);
        }
    }
    for (const LineTable& t : kLineTables) {
        auto found = lines.find(&t);
        // A table without lines gets no NumLines object at all, rather than one that says 0.
        if (found == lines.end()) continue;
        // The count of distinct lines, not the highest line number.
        Put(&view, With(ParseOid(t.numLines), 0), Integer(static_cast<long>(found->second.size())));
        for (int line : found->second) Put(&view, With(With(ParseOid(t.entry), 1), static_cast<uint32_t>(line)),
                                           Integer(line));
    }

    if (!unit.online) {
        // Past max-age (or never read): no reading is current, so none is shown.
        Put(&view, With(ParseOid("1.3.6.1.2.1.33.1.1.2"), 0), Text(unit.model));
        view.alarms.insert(WellKnownAlarm::kCommunicationsLost);
        // Forgets the outage, so a unit that comes back still on battery is timed from its return
        // unless it reports a count of its own.
        memory->onBattery = false;
        return view;
    }

    // The current readings, unlabelled ones first so that a scalar takes the unit's own value.
    upsd::UnitReadings current;
    // This copy receives only the good readings below, so the status flags worked out from it
    // cannot rest on a bad one.
    current.upsName = unit.upsName;
    current.table = unit.table;
    current.stale = false;
    // Two passes keep the type's order within each group. Since Put keeps the first value, sorting
    // labelled signals ahead would let one phase's value take a scalar.
    std::vector<const catalog::SignalInfo*> order;
    for (const catalog::SignalInfo& s : signals)
        if (s.label.empty()) order.push_back(&s);
    for (const catalog::SignalInfo& s : signals)
        if (!s.label.empty()) order.push_back(&s);
    std::map<std::string, double> alarmValues;  // reading -> largest value of its current signals
    for (const catalog::SignalInfo* s : order) {
        auto r = unit.readings.find(s->signal);
        // A missing or bad reading is skipped, so its object is absent from the view instead of
        // showing an old or zero value.
        if (r == unit.readings.end() || !r->second.good) continue;
        current.signals[s->signal] = r->second;
        const bool numeric = r->second.numeric;
        const double number = r->second.number;
        // Several signals can feed one alarm reading, and the largest magnitude decides: values 0
        // and 1 give 1, so one active signal is enough. Readings that are not numeric leave no
        // entry and raise nothing.
        if (numeric) alarmValues[s->reading] = std::max(alarmValues.count(s->reading) ? alarmValues[s->reading] : 0,
                                                         std::fabs(number));
        for (const MibRow& row : kRows) {
            if (row.object == nullptr || s->reading != row.reading) continue;
            const Oid object = ParseOid(row.object);
            // A factor of 0 marks a text row. All such rows are scalars, hence the fixed instance
            // 0.
            if (row.perBase == 0) {
                const std::string text = Trimmed(r->second.value);
                if (!text.empty()) Put(&view, With(object, 0), Text(text));
                continue;
            }
            if (!numeric) continue;
            // First to the base unit, then to the MIB's. With a scale of 1, a runtime of 1800
            // seconds times 1/60 gives 30 minutes, and 27.3 volts of battery times 10 gives 273.
            const double mib = number * UnitOf(s->unit).scale * row.perBase;
            // The MIB's integers are 32 bits wide. A value outside that range is dropped, not
            // clamped, and the test must precede lround, whose result is unspecified for values
            // that do not fit a long.
            if (!std::isfinite(mib) || std::fabs(mib) > 2147483647.0) continue;
            const MibValue value = Integer(std::lround(mib));
            if (row.place == kScalar) {
                Put(&view, With(object, 0), value);
                continue;
            }
            const LineTable* table = TableOfColumn(object);
            int line = LineOf(s->label);
            if (line == 0 && HasPhase(s->label)) continue;  // between two lines
            if (row.place == kEveryLine && line == 0) {
                for (int each : lines[table]) Put(&view, With(object, static_cast<uint32_t>(each)), value);
                continue;
            }
            // An unlabelled value is line 1's only where the type names no phase for it.
            if (line == 0) {
                if (phased.count(s->reading) != 0) continue;
                line = 1;
            }
            Put(&view, With(object, static_cast<uint32_t>(line)), value);
        }
    }
    // A fallback that has to stay after the readings: a device.model reading has already taken
    // this instance if there was one, and Put then changes nothing.
    Put(&view, With(ParseOid("1.3.6.1.2.1.33.1.1.2"), 0), Text(unit.model));

    // Without a mapping there are no flags, so alarms can come only from the alarm readings and
    // the two state readings in the table.
    const std::vector<std::string> flags =
        in.mapping ? upsd::StatusFlags(*in.mapping, current) : std::vector<std::string>{};
    auto flag = [&flags](const char* f) { return std::find(flags.begin(), flags.end(), f) != flags.end(); };
    for (const MibRow& row : kRows) {
        if (row.object != nullptr) continue;
        const std::string reading = row.reading;
        // "ups.status=" is 11 characters long, so the pointer skips to the flag itself, such as
        // "OB". Other rows are raised by any value that is not practically zero.
        const bool raised = reading.rfind("ups.status=", 0) == 0 ? flag(reading.c_str() + 11)
                                                                  : alarmValues.count(reading) != 0 &&
                                                                        alarmValues[reading] > 1e-9;
        // A set, so a unit that reports both the LB flag and alarm.battery_low has one low-battery
        // alarm.
        if (raised) view.alarms.insert(row.alarm);
    }
    // Only the OB flag's row leads to this alarm, so a unit without a mapping never counts as on
    // battery here.
    view.onBattery = view.alarms.count(WellKnownAlarm::kOnBattery) != 0;

    // The battery's status and the output's source, from the alarms.
    long battery = 2;  // batteryNormal
    // Depleted is tested first because a unit may well raise both alarms, and the worse one should
    // show.
    if (view.alarms.count(WellKnownAlarm::kDepletedBattery)) battery = 4;
    else if (view.alarms.count(WellKnownAlarm::kLowBattery)) battery = 3;
    Put(&view, With(ParseOid(kBatteryStatus), 0), Integer(battery));
    long source = 3;  // normal
    // The order is a precedence: a unit on battery that also reports bypass gives 5, and only one
    // with none of these states and no OL flag gives 1.
    if (view.onBattery) source = 5;
    else if (view.alarms.count(WellKnownAlarm::kOnBypass)) source = 4;
    else if (view.alarms.count(WellKnownAlarm::kUpsOutputOff)) source = 2;
    else if (!flag("OL")) source = 1;  // other: the unit says nothing of its supply
    Put(&view, With(ParseOid(kOutputSource), 0), Integer(source));

    // Time on battery: zero off battery; the unit's own count, else since it went on battery.
    if (view.onBattery && !memory->onBattery) memory->onBatterySinceUnix = in.nowUnix;
    // Must follow the comparison above, which needs the previous build's state to notice the
    // moment the unit went on battery.
    memory->onBattery = view.onBattery;
    const Oid seconds = With(ParseOid(kSecondsOnBattery), 0);
    // Assigns instead of using Put, because the unit may still report the length of its last
    // discharge: a leftover 340 has to become 0. On battery, Put keeps the unit's own count if
    // there is one; otherwise a start at 1000 and a time of 1090 give 90. The max holds the result
    // at 0 when the clock was set back.
    if (!view.onBattery) view.objects[seconds] = Integer(0);
    else Put(&view, seconds, Integer(std::max(0L, std::lround(in.nowUnix - memory->onBatterySinceUnix))));
    return view;
}

}  // namespace varnex::service::snmp
