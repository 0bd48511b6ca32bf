#include "service/mqtt/Discovery.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <set>

#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "comm/SerialPort.h"
#include "service/ReadingValue.h"
#include "service/SignalFilter.h"
#include "service/TextSafety.h"
#include "service/mqtt/Entities.h"
#include "service/mqtt/SetEntities.h"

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

std::string Dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// The reading's name, then each label's name and value.
std::vector<std::string> ReadingIdParts(const catalog::SignalInfo& info) {
    const std::string key = ReadingKey(info);
    std::vector<std::string> parts = {key.substr(0, key.find('['))};
    for (const auto& label : ReadingLabels(info.label)) {
        parts.push_back(label.first);
        parts.push_back(label.second);
    }
    return parts;
}

// The device: named by the line's description (and the address where the
// line has several units), told apart by its identity readings.
nlohmann::json DeviceOf(const std::string& site, const UnitSnapshot& unit) {
    std::string name = unit.line + " " + std::to_string(unit.address);
    if (!unit.description.empty())
        name = unit.neighbours > 0 ? unit.description + " " + std::to_string(unit.address) : unit.description;
    nlohmann::json device = {{"identifiers", {JoinId({"varnex", site, unit.line, std::to_string(unit.address)})}},
                             {"name", ValidUtf8(name)},
                             {"model", ValidUtf8(unit.model)},
                             {"model_id", ValidUtf8(unit.table)},
                             {"suggested_area", site}};
    static const std::pair<const char*, const char*> kIdentity[] = {
        {"device.mfr", "manufacturer"}, {"device.model", "model"}, {"ups.serial", "serial_number"},
        {"ups.firmware", "sw_version"}};
    if (!unit.signals) return device;
    for (const catalog::SignalInfo& info : *unit.signals) {
        auto read = unit.readings.find(info.signal);
        if (read == unit.readings.end() || !read->second.good) continue;
        for (const auto& key : kIdentity) {
            const nlohmann::json value = ReadingValue(info, read->second);
            if (info.reading == key.first && value.is_string() && !value.get<std::string>().empty())
                device[key.second] = value;
        }
    }
    return device;
}

// The value template of a reading: its value, "None" (unknown to Home
// Assistant) while the reading has none; a binary sensor's ON or OFF.
std::string ValueTemplate(const std::string& key, bool binary) {
    const std::string get = "{% set v = value_json.readings.get(" + nlohmann::json(key).dump() +
                            ", {}).get('value') %}";
    if (binary) return get + "{{ 'None' if v is none else ('ON' if v not in [0, '0', ''] else 'OFF') }}";
    return get + "{{ 'None' if v is none else v }}";
}

}  // namespace

int ExpireAfterSeconds(const UnitSnapshot& unit) {
    // A re-probe's window, and the guard and turnaround around it.
    constexpr int kReprobeMs = static_cast<int>(CSerialPort::kAnswerWindowMs) + 500;
    return static_cast<int>(std::ceil((unit.maxAgeMs + unit.neighbours * kReprobeMs) / 1000.0));
}

std::string UniqueId(const std::string& site, const std::string& line, int address, const std::string& signal) {
    return UniqueId(site, line, address, std::vector<std::string>{signal});
}

std::string UniqueId(const std::string& site, const std::string& line, int address,
                     const std::vector<std::string>& parts) {
    std::vector<std::string> all = {"varnex", site, line, std::to_string(address)};
    all.insert(all.end(), parts.begin(), parts.end());
    return JoinId(all);
}

std::vector<std::string> FormerDiscoveryTopics(const Topics& topics, const std::string& site, const UnitSnapshot& unit) {
    std::vector<std::string> former;
    if (!unit.signals) return former;
    for (const catalog::SignalInfo& info : *unit.signals)
        former.push_back(topics.Discovery("sensor", UniqueId(site, unit.line, unit.address, info.signal)));
    return former;
}

std::vector<std::pair<std::string, std::string>> DiscoveryConfigs(const Topics& topics, const std::string& site,
                                                                  const LineConfig& line, const UnitSnapshot& unit,
                                                                  bool statesEveryCycle) {
    std::vector<std::pair<std::string, std::string>> configs;
    if (!unit.signals) return configs;
    const nlohmann::json device = DeviceOf(site, unit);
    const nlohmann::json availability = {{{"topic", topics.Status()}},
                                         {{"topic", topics.Availability(unit.line, unit.address)}}};
    const std::string deviceSlug = ObjectSlug(unit.line + " " + std::to_string(unit.address));
    std::set<std::string> names;
    auto add = [&](const std::string& component, const std::string& id, std::string name, nlohmann::json config) {
        // A set beside the reading of the same name ("Temperature set point").
        if (!names.insert(name).second) names.insert(name += " (set)");
        config["name"] = ValidUtf8(name);
        config["unique_id"] = id;
        config["default_entity_id"] = component + "." + deviceSlug + "_" + ObjectSlug(name);
        config["availability"] = availability;
        config["availability_mode"] = "all";
        config["device"] = device;
        configs.push_back({topics.Discovery(component, id), Dump(config)});
    };
    for (const catalog::SignalInfo& info : *unit.signals) {
        auto read = unit.readings.find(info.signal);
        if (!IsReading(info) || read == unit.readings.end() || !read->second.good || !SignalKept(line, info)) continue;
        const nlohmann::json value = ReadingValue(info, read->second);
        EntityKind entity = EntityOf(info, value.is_number());
        // Named in the line's include list: wanted, whatever the default.
        if (!line.signalsInclude.empty()) entity.enabled = true;
        nlohmann::json config = {{"state_topic", topics.State(unit.line, unit.address)},
                                 {"value_template", ValueTemplate(ReadingKey(info), entity.component == "binary_sensor")}};
        if (!entity.deviceClass.empty()) config["device_class"] = entity.deviceClass;
        if (!entity.stateClass.empty()) config["state_class"] = entity.stateClass;
        if (!entity.unit.empty()) config["unit_of_measurement"] = entity.unit;
        if (entity.diagnostic) config["entity_category"] = "diagnostic";
        if (!entity.enabled) config["enabled_by_default"] = false;
        // Published only on a change, a steady unit's state would expire.
        if (statesEveryCycle) config["expire_after"] = ExpireAfterSeconds(unit);
        add(entity.component, UniqueId(site, unit.line, unit.address, ReadingIdParts(info)), HumanName(info), config);
    }
    const catalog::TypeFacts* facts = catalog::FindTypeFacts(unit.table);
    if (!line.sets || facts == nullptr || !facts->sets || !facts->setSends) return configs;
    for (int number : facts->setOnly) {
        const std::string signal = "cmd-" + std::to_string(number);
        const catalog::SignalInfo info = catalog::DescribeSignal(line.hostDir, unit.table, signal);
        if (!SignalKept(line, info)) continue;
        for (const SetEntity& set :
             SetEntitiesOf(signal, info.name, facts->setValueLength, catalog::AcceptedValues(line.hostDir, unit.table, signal))) {
            nlohmann::json config = set.fields;
            config["command_topic"] = topics.Set(unit.line, unit.address, signal);
            add(set.component, UniqueId(site, unit.line, unit.address, {signal, set.component}), set.name, config);
        }
    }
    return configs;
}

}  // namespace varnex::service
