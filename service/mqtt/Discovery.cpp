#include "service/mqtt/Discovery.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>

#include "comm/SerialPort.h"
#include "service/SignalUnits.h"

namespace varnex::service {
namespace {

// One part of an id: letters, digits and '-' as they are; '_' as "__u", '.' as
// "__d", any other byte as "__x" and two hex digits. Parts are joined by one
// '_', so a run of underscores in an id says what it is: one is a joint, two
// begin an escape, three are a joint and an escape. An id thus reads back to
// one list of parts: two different names never share an id, and the names
// made of letters, digits and '-' keep the id they always had.
std::string IdPart(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-') out += c;
        else if (c == '_') out += "__u";
        else if (c == '.') out += "__d";
        else out += std::string("__x") + kHex[byte >> 4] + kHex[byte & 15];
    }
    return out;
}

std::string JoinId(const std::vector<std::string>& parts) {
    std::string id;
    for (const std::string& part : parts) id += (id.empty() ? "" : "_") + IdPart(part);
    return id;
}

}  // namespace

int ExpireAfterSeconds(const UnitSnapshot& unit) {
    // A re-probe's window, and the guard and turnaround around it.
    constexpr int kReprobeMs = static_cast<int>(CSerialPort::kAnswerWindowMs) + 500;
    return static_cast<int>(std::ceil((unit.maxAgeMs + unit.neighbours * kReprobeMs) / 1000.0));
}

std::string UniqueId(const std::string& site, const std::string& line, int address, const std::string& signal) {
    return JoinId({"varnex", site, line, std::to_string(address), signal});
}

std::vector<std::pair<std::string, std::string>> DiscoveryConfigs(const Topics& topics, const std::string& site,
                                                                  const UnitSnapshot& unit, bool statesEveryCycle) {
    std::vector<std::pair<std::string, std::string>> configs;
    if (!unit.signals) return configs;
    const nlohmann::json device = {
        {"identifiers", {JoinId({"varnex", site, unit.line, std::to_string(unit.address)})}},
        {"name", unit.line + " " + std::to_string(unit.address)},
        {"model", unit.model + " (" + unit.table + ")"},
        {"suggested_area", site}};
    const nlohmann::json availability = {{{"topic", topics.Status()}},
                                         {{"topic", topics.Availability(unit.line, unit.address)}}};
    for (const catalog::SignalInfo& info : *unit.signals) {
        const SignalUnit kind = UnitOf(info.unit);
        auto read = unit.readings.find(info.signal);
        double number = 0;
        if (!kind.numeric || read == unit.readings.end() || !read->second.good || !NumberOf(read->second.value, &number))
            continue;
        const std::string id = UniqueId(site, unit.line, unit.address, info.signal);
        const std::string field = "value_json.signals['" + info.signal + "'].value";
        nlohmann::json config = {
            {"name", info.name.empty() ? info.signal : info.name},
            {"unique_id", id},
            {"object_id", id},
            {"state_topic", topics.State(unit.line, unit.address)},
            {"value_template", kind.displayScale == 1
                                   ? "{{ " + field + " }}"
                                   : "{{ (" + field + " | float * " + std::to_string(kind.displayScale) + ") | round(3) }}"},
            {"availability", availability},
            {"availability_mode", "all"},
            {"device", device}};
        // Published only on a change, a steady unit's state would expire.
        if (statesEveryCycle) config["expire_after"] = ExpireAfterSeconds(unit);
        if (!kind.displayUnit.empty()) {
            config["unit_of_measurement"] = kind.displayUnit;
            config["state_class"] = "measurement";
        }
        if (!kind.deviceClass.empty()) config["device_class"] = kind.deviceClass;
        configs.push_back({topics.Discovery(id), config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    }
    return configs;
}

}  // namespace varnex::service
