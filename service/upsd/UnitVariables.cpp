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

bool Number(const std::string& raw, double* value) {
    const std::string t = Trim(raw);
    if (t.empty()) return false;
    char* end = nullptr;
    *value = std::strtod(t.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(*value);
}

bool Matches(const StatusCase& c, double value) {
    return c.whenNonZero ? std::fabs(value) > 1e-9 : std::fabs(value - c.value) < 1e-6;
}

const Reading* GoodReading(const UnitReadings& unit, const std::string& section) {
    auto found = unit.signals.find(section);
    if (found == unit.signals.end() || found->second.code != 0) return nullptr;
    return &found->second;
}

// The value a signal is shown with: an identity's text as the unit gives it
// (trimmed), any other reading as a number in the protocol's unit.
std::string ShownValue(const SignalMapping& s, const std::string& raw) {
    return s.IsText() ? Trim(raw) : FormatValue(raw, s.scale);
}

}  // namespace

std::string FormatValue(const std::string& raw, double scale) {
    double value = 0;
    if (!Number(raw, &value)) return Trim(raw);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value * scale);
    std::string out = text;
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    if (out == "-0") out = "0";
    return out;
}

std::string ExtraName(const std::string& name, const std::string& section) {
    std::string slug;
    bool gap = false;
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
        double value = 0;
        if (r == nullptr || !Number(r->value, &value)) continue;
        for (const StatusCase& c : s.status)
            if (Matches(c, value))
                for (const std::string& f : c.flags)
                    if (std::find(found.begin(), found.end(), f) == found.end()) found.push_back(f);
    }
    std::vector<std::string> ordered;
    for (const char* f : kFlagOrder)
        if (std::find(found.begin(), found.end(), f) != found.end()) ordered.push_back(f);
    for (const std::string& f : found)
        if (std::find(ordered.begin(), ordered.end(), f) == ordered.end()) ordered.push_back(f);
    return ordered;
}

bool MappingGives(const TableMapping& mapping, const UnitReadings& unit, const std::string& name) {
    for (const SignalMapping& s : mapping.signals) {
        if (name == "ups.status" && !s.status.empty()) return true;
        if (std::find(s.variables.begin(), s.variables.end(), name) != s.variables.end()) return true;
        if (!s.variables.empty()) continue;
        // An extra is given for a number only: a signal that reads as text gives none.
        const Reading* r = GoodReading(unit, s.section);
        double number = 0;
        if (r != nullptr && !Number(r->value, &number)) continue;
        const std::string extra = ExtraName(s.name, s.section);
        if (name == extra || name.rfind(extra + ".", 0) == 0) return true;
    }
    return false;
}

std::vector<Variable> ComposeVariables(const TableMapping& mapping, const UnitReadings& unit, bool forcedShutdown) {
    std::map<std::string, Variable> vars;
    std::set<std::string> extraNames;
    auto put = [&vars](const std::string& name, const std::string& value, const std::string& description) {
        if (vars.count(name) == 0) vars[name] = Variable{name, value, description};
    };
    // Standard names first, so that a varnex.* name never takes one.
    for (const SignalMapping& s : mapping.signals) {
        const Reading* r = GoodReading(unit, s.section);
        if (r == nullptr || s.variables.empty()) continue;
        const std::string value = ShownValue(s, r->value);
        if (value.empty()) continue;
        for (const std::string& v : s.variables) put(v, value, s.name);
    }
    for (const SignalMapping& s : mapping.signals) {
        const Reading* r = GoodReading(unit, s.section);
        double number = 0;
        if (r == nullptr || !s.variables.empty() || !Number(r->value, &number)) continue;
        std::string name = ExtraName(s.name, s.section);
        if (vars.count(name) != 0) {
            std::string digits;
            for (char c : s.section)
                if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
            name += "." + (digits.empty() ? s.section : digits);
        }
        put(name, ShownValue(s, r->value), s.name);
    }
    std::string status;
    for (const std::string& f : StatusFlags(mapping, unit)) status += (status.empty() ? "" : " ") + f;
    if (forcedShutdown) status = status.empty() ? "FSD" : "FSD " + status;
    if (!status.empty()) vars["ups.status"] = Variable{"ups.status", status, "UPS status"};
    put("device.type", "ups", "Device type");
    put("driver.name", "varnex", "Driver name");
    put("varnex.table", unit.table, "Command table");
    std::vector<Variable> out;
    for (auto& entry : vars) out.push_back(entry.second);
    return out;
}

}  // namespace varnex::upsd
