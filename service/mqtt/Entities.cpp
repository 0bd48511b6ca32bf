#include "service/mqtt/Entities.h"

#include <cctype>
#include <set>
#include <sstream>
#include <vector>

#include "service/ReadingValue.h"
#include "service/SignalUnits.h"
#include "platform/Text.h"

namespace varnex::service {
namespace {

// States that name a mode (a small number or a word), not a yes or no.
const std::set<std::string> kModeStates = {"battery.status",   "battery.charge.status",    "battery.charger.status",
                                           "battery.condition", "ups.supply",               "ups.mode",
                                           "ups.communication.status", "ups.modules.online"};

struct ClassOf {
    const char* reading;
    const char* deviceClass;
};

const ClassOf kStateClasses[] = {
    {"battery.charger.running", "battery_charging"},
    {"input.bypass.available", "power"},
    {"ups.emergency_off", "safety"},
};

const ClassOf kAlarmClasses[] = {
    {"alarm.smoke", "smoke"},
    {"alarm.water_under_floor", "moisture"},
    {"alarm.battery_low", "battery"},
    {"alarm.high_temperature", "heat"},
    {"alarm.over_temperature", "heat"},
    {"alarm.rectifier_temperature", "heat"},
    {"alarm.heater_overheat", "heat"},
    {"alarm.low_temperature", "cold"},
};

using platform::Trim;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Lookup(const ClassOf* rows, size_t count, const std::string& reading, const char* otherwise) {
    for (size_t i = 0; i < count; ++i)
        if (reading == rows[i].reading) return rows[i].deviceClass;
    return otherwise;
}

// Words of the vocabulary written out for people.
std::string Word(const std::string& word) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"ups", "UPS"},           {"dcbus", "DC bus"},          {"realpower", "real power"},
        {"powerfactor", "power factor"}, {"mfr", "manufacturer"}, {"setpoint", "set point"},
        {"eco", "eco"},           {"id", "ID"},
    };
    for (const auto& w : kWords)
        if (word == w.first) return w.second;
    return word;
}

}  // namespace

EntityKind EntityOf(const catalog::SignalInfo& info, bool numeric) {
    const std::string reading = Trim(info.reading);
    const std::string kind = Trim(info.kind);
    EntityKind e;
    e.component = "sensor";
    if (kind == "alarm") {
        e.component = "binary_sensor";
        e.deviceClass = Lookup(kAlarmClasses, sizeof kAlarmClasses / sizeof kAlarmClasses[0], reading, "problem");
        e.diagnostic = reading != "alarm.summary";
    } else if (kind == "state" && kModeStates.count(reading) == 0) {
        e.component = "binary_sensor";
        e.deviceClass = Lookup(kStateClasses, sizeof kStateClasses / sizeof kStateClasses[0], reading,
                               EndsWith(reading, ".running") ? "running" : "");
    } else if (numeric && kind != "state" && kind != "identity") {
        const SignalUnit unit = UnitOf(info.unit);
        e.unit = DisplayUnitOf(unit.readingUnit);
        e.deviceClass = unit.deviceClass;
        if (reading == "battery.charge" && unit.readingUnit == "%") e.deviceClass = "battery";
        if (EndsWith(reading, ".powerfactor")) e.deviceClass = "power_factor";
        if (kind == "measurement") e.stateClass = "measurement";
        if (kind == "counter") e.stateClass = "total_increasing";
    }
    if (kind == "counter") e.diagnostic = true;
    if (kind == "rating" || kind == "setting" || kind == "identity") e.diagnostic = true, e.enabled = false;
    for (const auto& label : ReadingLabels(info.label))
        if (label.first == "cell" || label.first == "module") e.diagnostic = true, e.enabled = false;
    return e;
}

std::string HumanName(const catalog::SignalInfo& info) {
    std::vector<std::string> words;
    std::string word;
    for (char c : Trim(info.reading) + ".") {
        if (c == '.' || c == '_') {
            if (!word.empty()) words.push_back(Word(word));
            word.clear();
        } else {
            word += c;
        }
    }
    // "alarm.input_failure" reads "Input failure alarm".
    if (words.size() > 1 && words.front() == "alarm") {
        words.erase(words.begin());
        words.push_back("alarm");
    }
    std::string name;
    for (const std::string& w : words) name += (name.empty() ? "" : " ") + w;
    for (const auto& label : ReadingLabels(info.label))
        name += label.first == "phase" ? " " + label.second : " " + label.first + " " + label.second;
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string ObjectSlug(const std::string& text) {
    std::string slug;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte)) slug += static_cast<char>(std::tolower(byte));
        else if (!slug.empty() && slug.back() != '_') slug += '_';
    }
    while (!slug.empty() && slug.back() == '_') slug.pop_back();
    return slug;
}

}  // namespace varnex::service
