/*
 * Turns the table text of one set signal into Home Assistant entity descriptions. SetEntitiesOf
 * cleans the name, then splits the accepted values at commas: ranges become entities at once,
 * while single values are gathered and judged together after the loop. The entities get their
 * command template from SetCommandTemplate, whose rendered text has the form ParseSetMessage
 * reads. No state is kept between calls.
 */
#include "service/mqtt/SetEntities.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "service/SignalUnits.h"
#include "platform/Text.h"

namespace varnex::service {
namespace {

using platform::Trim;

// The cast to unsigned char matters: std::toupper is undefined for the negative values a plain
// char can hold.
std::string Capital(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A value and what it means: "1F switch off".
struct Choice {
    std::string value;
    std::string words;
};

// A JSON string literal for a template (the template is itself a JSON text).
std::string Quoted(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

std::string SetCommandTemplate(const std::string& signal, const std::string& valueTemplate) {
    // The now() expressions are rendered when a command is sent, not here, so two presses of one
    // button get different ids and SetIds::Take does not refuse the second as a repeat.
    std::string t = "{\"id\": \"ha-" + signal + "-{{ now().timestamp() }}\"";
    if (!valueTemplate.empty()) t += ", \"value\": \"" + valueTemplate + "\"";
    // No quotes stand around the expiry, as ParseSetMessage demands a number there. At 60 s ahead
    // it stays well within kSetHorizonS (600).
    return t + ", \"expires\": {{ (now().timestamp() + " + std::to_string(kSetEntityExpiresS) + ") | int }}}";
}

std::vector<SetEntity> SetEntitiesOf(const std::string& signal, const std::string& tableName, int valueLength,
                                     const std::string& accepts) {
    std::string name = Trim(tableName);
    if (EndsWith(name, "(set)")) name = Trim(name.substr(0, name.size() - 5));
    // Without a ':' find gives npos and substr keeps the whole name.
    name = Trim(name.substr(0, name.find(':')));
    if (name.empty()) name = signal;
    std::vector<SetEntity> entities;
    // A signal without a value ends here; its accepted values are not looked at.
    if (valueLength == 0) {
        entities.push_back({"button", signal, name, {{"command_template", SetCommandTemplate(signal, "")}}});
        return entities;
    }
    std::vector<Choice> choices;
    std::stringstream items(accepts);
    std::string item;
    while (std::getline(items, item, ',')) {
        item = Trim(item);
        const size_t space = item.find(' ');
        const std::string value = item.substr(0, space);
        const std::string words = space == std::string::npos ? value : Trim(item.substr(space + 1));
        const size_t dots = value.find("..");
        if (dots == std::string::npos) {
            if (!value.empty()) choices.push_back({value, words});
            continue;
        }
        // A range of whole numbers, written with the value's width.
        SetEntity number{"number", signal, Capital(words), nlohmann::json::object()};
        std::string unit;
        // The last " in " splits off the unit, so an earlier one stays in the name: "temperature
        // set point in C" gives the name "Temperature set point" and the unit "C".
        const size_t in = words.rfind(" in ");
        if (in != std::string::npos) {
            unit = Trim(words.substr(in + 4));
            number.name = Capital(Trim(words.substr(0, in)));
        }
        // For "16..30" dots is 2, giving min 16 and max 30. atoi yields 0 for a side without
        // digits.
        number.fields["min"] = std::atoi(value.substr(0, dots).c_str());
        number.fields["max"] = std::atoi(value.substr(dots + 2).c_str());
        number.fields["step"] = 1;
        number.fields["mode"] = "box";
        const SignalUnit u = UnitOf(unit);
        if (!DisplayUnitOf(unit).empty()) number.fields["unit_of_measurement"] = DisplayUnitOf(unit);
        if (!u.deviceClass.empty() && u.deviceClass != "duration") number.fields["device_class"] = u.deviceClass;
        // The number is padded with zeros to the value's width: with valueLength 3, 22 is sent as
        // "022".
        number.fields["command_template"] =
            SetCommandTemplate(signal, "{{ '%0" + std::to_string(valueLength) + "d' | format(value | int) }}");
        entities.push_back(number);
    }
    // The order counts: "10 switch on, 1F switch off" makes a switch, the same two values with off
    // first a select.
    if (choices.size() == 2 && EndsWith(choices[0].words, " on") && EndsWith(choices[1].words, " off")) {
        entities.push_back({"switch", signal, name, {{"payload_on", choices[0].value},
                                                     {"payload_off", choices[1].value},
                                                     {"command_template", SetCommandTemplate(signal, "{{ value }}")}}});
    } else if (!choices.empty()) {
        nlohmann::json options = nlohmann::json::array();
        std::string map;
        for (const Choice& c : choices) {
            options.push_back(c.words);
            // The select shows the words but must send the value, so the template looks it up:
            // {"heat": "01", "cool": "02"}[value] turns "heat" into "01".
            map += (map.empty() ? "" : ", ") + Quoted(c.words) + ": " + Quoted(c.value);
        }
        entities.push_back({"select", signal, name, {{"options", options},
                                                     {"command_template", SetCommandTemplate(signal, "{{ {" + map + "}[value] }}")}}});
    }
    return entities;
}

}  // namespace varnex::service
