// The Home Assistant entities of a line's set signals (where the line has
// `sets: true`): a button for a set that takes no value, and for one that
// takes a value, from the values its table's "Accepts" lists: a switch for an
// on and an off value, a number for a range ("16..30 temperature set point in
// C"), a select for other values. Each sends the one-shot set message the
// collector takes: its command template builds a fresh id and an expiry.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace varnex::service {

struct SetEntity {
    std::string component;  // "button", "switch", "number" or "select"
    std::string signal;     // "cmd-9"
    std::string name;
    nlohmann::json fields;  // the component's own keys: command_template, payload_on, min, options, ...
};

// How long a set message from Home Assistant stays runnable.
constexpr int kSetEntityExpiresS = 60;

// The command template: {"id": "ha-<signal>-<time>", "value": <valueTemplate>,
// "expires": <time + kSetEntityExpiresS>}, without "value" for "".
std::string SetCommandTemplate(const std::string& signal, const std::string& valueTemplate);

// The entities of one set signal: its table's Name (without " (set)" and
// what follows a ':'), the characters its value has (0: none) and its
// "Accepts" ("10 switch on, 1F switch off, 16..30 temperature set point in C").
std::vector<SetEntity> SetEntitiesOf(const std::string& signal, const std::string& tableName, int valueLength,
                                     const std::string& accepts);

}  // namespace varnex::service
