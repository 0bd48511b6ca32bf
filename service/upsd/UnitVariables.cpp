/*
 * Composes a unit's protocol variables from its current readings and its table's mapping.
 * ComposeVariables fills a map in passes: mapped signals, then the remaining numeric ones under
 * derived names, then the status, then the fixed entries. Apart from the status, a name once taken
 * is kept, so the order of the passes decides who wins. MappingGives answers for names whose
 * readings may be missing, so it has to follow the same naming rules as ComposeVariables.
 */
#include "service/upsd/UnitVariables.h"

#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace varnex::upsd {
namespace {

const char* const kFlagOrder[] = {"OL",  "OB",  "LB",   "HB",    "RB",    "CHRG", "DISCHRG", "BYPASS",
                                  "CAL", "OFF", "OVER", "TRIM",  "BOOST", "ALARM", "TEST"};

using platform::Trim;

// The value is the raw reading, before any scale: with UpsScale=60 a reading of 2 matches the case
// "2:", not "120:". The tolerances absorb floating-point error, so 1.9999999 still matches 2.
bool Matches(const StatusCase& c, double value) {
    return c.whenNonZero ? std::fabs(value) > 1e-9 : std::fabs(value - c.value) < 1e-6;
}

// The pointer leads into `unit` and is valid only as long as that is unchanged. An absent signal
// and a badly read one look the same to the callers.
const Reading* GoodReading(const UnitReadings& unit, const std::string& section) {
    auto found = unit.signals.find(section);
    if (found == unit.signals.end() || !found->second.good) return nullptr;
    return &found->second;
}

// The value a signal is shown with: an identity's text as the unit gives it
// (trimmed), any other reading as a number in the protocol's unit. A signal
// of another kind whose value is no number ("nan", "12abc") gives nothing: a
// client reads the variable as a number. One whose table names no kind
// shows such a value as its text.
std::string ShownValue(const SignalMapping& s, const Reading& reading) {
    if (s.IsText()) return Trim(reading.value);
    if (reading.numeric) return FormatValue(reading, s.scale);
    return s.kind.empty() ? Trim(reading.value) : std::string();
}

}  // namespace

std::string FormatValue(const Reading& reading, double scale) {
    if (!reading.numeric) return Trim(reading.value);
    char text[64];
    // 2.5 with scale 60 prints as "150.00", loses its zeros to become "150.", then the point. The
    // zeros stop at the point, so "150" keeps its own. A tiny negative such as -0.001 prints as
    // "-0.00" and ends as "0".
    std::snprintf(text, sizeof text, "%.2f", reading.number * scale);
    std::string out = text;
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    if (out == "-0") out = "0";
    return out;
}

std::string WithForcedShutdown(const std::string& status) { return status.empty() ? "FSD" : "FSD " + status; }

std::string ExtraName(const std::string& name, const std::string& section) {
    std::string slug;
    bool gap = false;
    // "Battery Voltage (V)" gives "varnex.battery.voltage". The dot is written only ahead of the
    // next letter or digit, so the blank before the "(" leaves no dot at the end.
    for (char c : name.substr(0, name.find('('))) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !slug.empty()) slug += '.';
            slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            gap = false;
        } else {
            gap = true;
        }
    }
    return "varnex." + (slug.empty() ? section : slug);
}

std::vector<std::string> StatusFlags(const TableMapping& mapping, const UnitReadings& unit) {
    std::vector<std::string> found;
    for (const SignalMapping& s : mapping.signals) {
        if (s.status.empty()) continue;
        const Reading* r = GoodReading(unit, s.section);
        if (r == nullptr || !r->numeric) continue;
        // Cases do not exclude each other: with "OB,2:LB" a value of 2 adds both flags.
        for (const StatusCase& c : s.status)
            if (Matches(c, r->number))
                for (const std::string& f : c.flags)
                    if (std::find(found.begin(), found.end(), f) == found.end()) found.push_back(f);
    }
    std::vector<std::string> ordered;
    for (const char* f : kFlagOrder)
        if (std::find(found.begin(), found.end(), f) != found.end()) ordered.push_back(f);
    // Flags missing from kFlagOrder follow in the order found: CHRG, ECO, OL comes out as OL,
    // CHRG, ECO.
    for (const std::string& f : found)
        if (std::find(ordered.begin(), ordered.end(), f) == ordered.end()) ordered.push_back(f);
    return ordered;
}

std::string StatusText(const TableMapping& mapping, const UnitReadings& unit) {
    std::string status;
    for (const std::string& f : StatusFlags(mapping, unit)) status += (status.empty() ? "" : " ") + f;
    return status;
}

bool MappingGives(const TableMapping& mapping, const UnitReadings& unit, const std::string& name) {
    for (const SignalMapping& s : mapping.signals) {
        if (name == "ups.status" && !s.status.empty()) return true;
        if (std::find(s.variables.begin(), s.variables.end(), name) != s.variables.end()) return true;
        if (!s.variables.empty()) continue;
        // An extra is given for a number only: a signal that reads as text gives none.
        const Reading* r = GoodReading(unit, s.section);
        // A signal with no good reading passes on purpose: its name is known but its value is not
        // current. Only a good reading that is text rules the name out.
        if (r != nullptr && !r->numeric) continue;
        const std::string extra = ExtraName(s.name, s.section);
        // The prefix test covers the names ComposeVariables lengthens on a clash, such as
        // "varnex.load.7" for "varnex.load".
        if (name == extra || name.rfind(extra + ".", 0) == 0) return true;
    }
    return false;
}

std::vector<Variable> ComposeVariables(const TableMapping& mapping, const UnitReadings& unit, bool forcedShutdown) {
    std::map<std::string, Variable> vars;
    std::set<std::string> extraNames;
    auto put = [&vars](const std::string& name, const std::string& value, const std::string& description) {
        // The first to give a name keeps it, so of two signals mapped to one variable the earlier
        // in the table wins, and the later serves when the earlier has no good value.
        if (vars.count(name) == 0) vars[name] = Variable{name, value, description};
    };
    // Standard names first, so that a varnex.* name never takes one.
    for (const SignalMapping& s : mapping.signals) {
        const Reading* r = GoodReading(unit, s.section);
        if (r == nullptr || s.variables.empty()) continue;
        const std::string value = ShownValue(s, *r);
        if (value.empty()) continue;
        for (const std::string& v : s.variables) put(v, value, s.name);
    }
    for (const SignalMapping& s : mapping.signals) {
        const Reading* r = GoodReading(unit, s.section);
        if (r == nullptr || !s.variables.empty() || !r->numeric) continue;
        std::string name = ExtraName(s.name, s.section);
        // If cmd-3 and cmd-7 are both named "Load", the first becomes "varnex.load" and the second
        // "varnex.load.7". A section without digits is appended whole.
        if (vars.count(name) != 0) {
            std::string digits;
            for (char c : s.section)
                if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
            name += "." + (digits.empty() ? s.section : digits);
        }
        put(name, ShownValue(s, *r), s.name);
    }
    std::string status = StatusText(mapping, unit);
    if (forcedShutdown) status = WithForcedShutdown(status);
    // Assigned, not put, so the status rules override a signal mapped to ups.status; when they
    // give no flag, that signal's value stays.
    if (!status.empty()) vars["ups.status"] = Variable{"ups.status", status, "UPS status"};
    // These come last so that a signal mapped to one of the names takes precedence.
    put("device.type", "ups", "Device type");
    put("driver.name", "varnex", "Driver name");
    put("varnex.table", unit.table, "Command table");
    std::vector<Variable> out;
    // The map hands the variables out sorted by name, which the binary searches in UnitView depend
    // on.
    for (auto& entry : vars) out.push_back(entry.second);
    return out;
}

}  // namespace varnex::upsd
