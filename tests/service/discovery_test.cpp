// Home Assistant discovery and the state it reads: every shipped table's
// configs held to the keys each Home Assistant component takes, the value
// and command templates rendered by Jinja2 against the state JSON as Home
// Assistant renders them, and the numbers of the state.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "service/ReadingValue.h"
#include "service/UpsLine.h"
#include "service/UnitJson.h"
#include "service/UnitStore.h"
#include "service/mqtt/Discovery.h"
#include "service/mqtt/Entities.h"
#include "service/mqtt/SetEntities.h"
#include "service/mqtt/SetMessage.h"
#include "service/mqtt/Topics.h"
#include "support/TempDir.h"
#include "service/Templates.h"
#include "support/Readings.h"

using namespace varnex::service;
using nlohmann::json;

namespace {

using Keys = std::set<std::string>;
// The counts given to RecordCycle for a cycle in which no read fails; the cycle with a failed read
// further down passes that read's code, 50203, as the third number.
const UnitStore::Exchanges kAnswered{1, 0, 0, 0};

// The configuration keys of Home Assistant's MQTT components, as its
// documentation lists them (those every MQTT entity takes, then each
// component's own), and the keys of a device.
const Keys kEveryEntity = {"availability", "availability_mode", "availability_template", "availability_topic",
                           "default_entity_id", "device", "enabled_by_default", "encoding", "entity_category",
                           "entity_picture", "icon", "json_attributes_template", "json_attributes_topic", "name",
                           "origin", "payload_available", "payload_not_available", "qos", "unique_id"};
// A key of a config passes when it is in kEveryEntity or in its component's set here, so a key
// Home Assistant adds must be entered before a config may use it. A component without an entry
// stops the test for that table.
const std::map<std::string, Keys> kComponentKeys = {
    {"sensor", {"device_class", "expire_after", "force_update", "last_reset_value_template", "options",
                "state_class", "state_topic", "suggested_display_precision", "unit_of_measurement", "value_template"}},
    {"binary_sensor", {"device_class", "expire_after", "force_update", "off_delay", "payload_off", "payload_on",
                       "state_topic", "value_template"}},
    {"number", {"command_template", "command_topic", "device_class", "max", "min", "mode", "optimistic",
                "payload_reset", "retain", "state_topic", "step", "unit_of_measurement", "value_template"}},
    {"select", {"command_template", "command_topic", "optimistic", "options", "retain", "state_topic",
                "value_template"}},
    {"switch", {"command_template", "command_topic", "device_class", "optimistic", "payload_off", "payload_on",
                "retain", "state_off", "state_on", "state_topic", "value_template"}},
    {"button", {"command_template", "command_topic", "device_class", "payload_press", "retain"}},
};
// Needs an entry for each component of kComponentKeys, as the test looks both up with at(), which
// throws for a missing one. A select is the one with two keys, as it cannot work without its
// options.
const std::map<std::string, Keys> kRequiredKeys = {
    {"sensor", {"state_topic"}}, {"binary_sensor", {"state_topic"}}, {"number", {"command_topic"}},
    {"select", {"command_topic", "options"}}, {"switch", {"command_topic"}}, {"button", {"command_topic"}},
};
// Held against the keys inside a config's device object, one level below the keys of the entity
// itself.
const Keys kDeviceKeys = {"configuration_url", "connections", "hw_version", "identifiers", "manufacturer", "model",
                          "model_id", "name", "serial_number", "suggested_area", "sw_version", "via_device"};
// The device classes each component knows, with the units a sensor's class allows.
const Keys kBinaryClasses = {"battery", "battery_charging", "carbon_monoxide", "cold", "connectivity", "door",
                             "garage_door", "gas", "heat", "light", "lock", "moisture", "motion", "moving",
                             "occupancy", "opening", "plug", "power", "presence", "problem", "running", "safety",
                             "smoke", "sound", "tamper", "update", "vibration", "window"};
// Also used for number entities. The "" of power_factor stands for a config without
// unit_of_measurement, which the test reads as an empty text. The degree sign and its letter are
// separate literals because C and F are hex digits: in one literal the escape would swallow them.
const std::map<std::string, Keys> kSensorClassUnits = {
    {"voltage", {"V", "mV", "kV"}},       {"current", {"A", "mA"}},
    {"frequency", {"Hz", "kHz"}},         {"power", {"W", "kW"}},
    {"apparent_power", {"VA", "kVA"}},    {"temperature", {"\xC2\xB0" "C", "\xC2\xB0" "F", "K"}},
    {"humidity", {"%"}},                  {"battery", {"%"}},
    {"duration", {"s", "min", "h", "d"}}, {"pressure", {"bar", "mbar", "Pa", "kPa", "hPa"}},
    {"power_factor", {"%", ""}},
};
const Keys kStateClasses = {"measurement", "total", "total_increasing"};
const Keys kButtonClasses = {"identify", "restart", "update"};

// A unit of the table with every signal read well, each value of its kind.
UnitSnapshot UnitOfTable(const std::string& table, const std::string& line, int neighbours = 0) {
    // Built by hand rather than through a UnitStore, so a test can have any table's unit without
    // recording a cycle. Line, address and table must match the LineConfig used with it, which
    // LineOf takes care of.
    UnitSnapshot unit;
    unit.line = line;
    unit.address = 1;
    unit.table = table;
    unit.model = "Model";
    unit.online = true;
    unit.maxAgeMs = 30000;
    // With 0 the unit is alone on its line; with 1 the identity test expects the address at the
    // end of the device's name.
    unit.neighbours = neighbours;
    auto signals = std::make_shared<std::vector<varnex::catalog::SignalInfo>>(
        varnex::catalog::TableSignals(VARNEX_SOURCE_DIR, table));
    for (const auto& info : *signals) {
        // Readings are keyed by signal, such as cmd-1, not by the vocabulary's name. Identities
        // get "0312" because its leading zero would be lost if the text were ever treated as a
        // number; the rest get "1", which can be read both as a number and as a state.
        unit.readings[info.signal] = varnex::test::CurrentReading(info.kind == "identity" ? "0312" : "1", 1767520800);
    }
    unit.signals = signals;
    return unit;
}

// The line that belongs to a snapshot: name, table and address are copied from it so that both
// describe the same unit. The flag sets decides whether the entities that send commands are made
// as well as those that read.
LineConfig LineOf(const UnitSnapshot& unit, bool sets) {
    LineConfig line;
    line.name = unit.line;
    line.table = unit.table;
    line.addresses = {unit.address};
    line.hostDir = VARNEX_SOURCE_DIR;
    line.sets = sets;
    return line;
}

// The site is where the "varnex/lab/" in front of the expected command topics comes from.
Topics LabTopics() {
    ServiceConfig c;
    c.site = "lab";
    c.collector = "a";
    return Topics(c);
}

// Takes the second level of a discovery topic. For "homeassistant/sensor/x/config" the first slash
// is at 13, so a is 14, the next slash is at 20, and the 6 characters between are "sensor". A
// topic without a slash comes back whole, since npos + 1 wraps to 0.
std::string ComponentOf(const std::string& topic) {
    const size_t a = topic.find('/') + 1;
    return topic.substr(a, topic.find('/', a) - a);
}

}  // namespace

// Every shipped table: each config takes only keys its component knows and
// has those it needs, a device class its component knows with a unit that
// class allows, a default entity id in the component's domain; names and ids
// differ on a unit; and every reading gets exactly one entity.
TEST(ServeDiscovery, EveryShippedTableGivesConfigsHomeAssistantTakes) {
    // Used with regex_match, which must cover the whole text, so a capital, a dot or a space
    // anywhere in the id fails, and so does an empty id.
    const std::regex objectId("[a-z0-9_]+");
    for (const varnex::catalog::TypeRow& row : varnex::catalog::AllTypes(VARNEX_SOURCE_DIR)) {
        if (!row.shippedTable || !row.reads) continue;
        SCOPED_TRACE(row.name);
        const UnitSnapshot unit = UnitOfTable(row.name, "l1");
        // The table's own sets flag is passed on, so a table with set commands also has its
        // number, select, switch and button entities checked, and their names and ids compared
        // with those of the readings.
        const auto configs = DiscoveryConfigs(LabTopics(), "lab", LineOf(unit, row.sets), unit, true);
        // Made anew for each table: names and ids have to differ within one unit, while two tables
        // may well use the same ones.
        std::set<std::string> names, ids, entityIds, topics;
        size_t readings = 0;
        // IsReading adds 0 or 1. The count comes from the table and not from the configs, so a
        // reading that got no entity shows up as a difference at the end.
        for (const auto& info : *unit.signals) readings += IsReading(info);
        size_t readingEntities = 0;
        for (const auto& config : configs) {
            const json j = json::parse(config.second);
            const std::string component = ComponentOf(config.first);
            SCOPED_TRACE(config.first);
            // An assertion rather than an expectation, because the lookups with at() below would
            // throw for an unknown component.
            ASSERT_TRUE(kComponentKeys.count(component)) << "a component of this test's table";
            for (const auto& item : j.items())
                EXPECT_TRUE(kEveryEntity.count(item.key()) || kComponentKeys.at(component).count(item.key()))
                    << component << " takes no key " << item.key();
            for (const std::string& key : kRequiredKeys.at(component)) EXPECT_TRUE(j.contains(key)) << key;
            for (const auto& item : j["device"].items()) EXPECT_TRUE(kDeviceKeys.count(item.key())) << item.key();
            EXPECT_FALSE(j.contains("object_id"));
            // The topic and the unique id must name the same entity: the id is the topic's third
            // level, so ids that differ also give topics that differ.
            EXPECT_EQ(config.first, "homeassistant/" + component + "/" + j["unique_id"].get<std::string>() + "/config");
            const std::string entityId = j["default_entity_id"];
            // The id is checked in two parts. For "sensor.abc" the first 7 characters must be
            // "sensor." and the rest, "abc", must match objectId.
            EXPECT_EQ(entityId.substr(0, component.size() + 1), component + ".");
            EXPECT_TRUE(std::regex_match(entityId.substr(component.size() + 1), objectId)) << entityId;
            // insert() gives false in second when the text is already in the set, which is how a
            // duplicate is found.
            EXPECT_TRUE(names.insert(j["name"]).second) << "a second entity named " << j["name"];
            EXPECT_TRUE(ids.insert(j["unique_id"]).second);
            EXPECT_TRUE(entityIds.insert(entityId).second);
            // A missing class or unit is read as "". An empty class skips the class checks, while
            // an empty unit is still looked up, so a voltage without a unit fails.
            const std::string deviceClass = j.value("device_class", "");
            const std::string unitText = j.value("unit_of_measurement", "");
            if (component == "binary_sensor" && !deviceClass.empty()) { EXPECT_TRUE(kBinaryClasses.count(deviceClass)) << deviceClass; }
            if (component == "button" && !deviceClass.empty()) { EXPECT_TRUE(kButtonClasses.count(deviceClass)) << deviceClass; }
            // Numbers are held to the same classes and units as sensors. The class is asserted
            // first because at() on the next line would throw for an unknown one.
            if ((component == "sensor" || component == "number") && !deviceClass.empty()) {
                ASSERT_TRUE(kSensorClassUnits.count(deviceClass)) << deviceClass;
                EXPECT_TRUE(kSensorClassUnits.at(deviceClass).count(unitText)) << deviceClass << " in " << unitText;
            }
            if (j.contains("state_class")) {
                EXPECT_TRUE(kStateClasses.count(j["state_class"])) << j["state_class"];
            }
            // The default makes a config without a category pass; one that has a category may only
            // have "diagnostic".
            if (j.value("entity_category", "diagnostic") != "diagnostic") ADD_FAILURE() << j["entity_category"];
            // Just the two components that read are counted. The entities made from set commands
            // are extra and must not make up for a reading that has none.
            if (component == "sensor" || component == "binary_sensor") ++readingEntities;
            if (component == "select") { EXPECT_FALSE(j["options"].empty()); }
        }
        EXPECT_EQ(readingEntities, readings) << "one entity per reading";
    }
}

// The kinds of readings become the entities their users expect.
TEST(ServeDiscovery, KindsBecomeTheirComponentsAndCategories) {
    struct Case {
        const char* reading;
        const char* kind;
        const char* unit;
        const char* label;
        const char* component;
        const char* deviceClass;
        bool diagnostic;
        bool enabled;
    };
    // The kind alone does not settle the result. Of the states, ups.supply becomes a plain sensor
    // while the running ones become binary sensors, and alarm.summary is not diagnostic although
    // the other alarms are. Cell voltages are measurements too, yet diagnostic and disabled.
    const std::vector<Case> cases = {
        {"input.voltage", "measurement", "V", "phase=L1", "sensor", "voltage", false, true},
        {"output.realpower", "measurement", "kW", "", "sensor", "power", false, true},
        {"battery.charge", "measurement", "%", "", "sensor", "battery", false, true},
        {"ups.inverter.running", "state", "", "", "binary_sensor", "running", false, true},
        {"battery.charger.running", "state", "", "", "binary_sensor", "battery_charging", false, true},
        {"ups.supply", "state", "", "", "sensor", "", false, true},
        {"alarm.summary", "alarm", "", "", "binary_sensor", "problem", false, true},
        {"alarm.input_failure", "alarm", "", "", "binary_sensor", "problem", true, true},
        {"alarm.smoke", "alarm", "", "", "binary_sensor", "smoke", true, true},
        {"ups.power.nominal", "rating", "kVA", "", "sensor", "apparent_power", true, false},
        {"temperature.setpoint", "setting", "C", "", "sensor", "temperature", true, false},
        {"ups.serial", "identity", "", "", "sensor", "", true, false},
        {"battery.cell.voltage", "measurement", "V", "cell=7 string=1", "sensor", "voltage", true, false},
        {"compressor.runtime", "counter", "h", "compressor=1", "sensor", "duration", true, true},
    };
    for (const Case& c : cases) {
        varnex::catalog::SignalInfo info;
        info.signal = "cmd-1";
        info.reading = c.reading;
        info.kind = c.kind;
        info.unit = c.unit;
        info.label = c.label;
        const EntityKind e = EntityOf(info, std::string(c.kind) != "identity");
        SCOPED_TRACE(c.reading);
        EXPECT_EQ(e.component, c.component);
        EXPECT_EQ(e.deviceClass, c.deviceClass);
        EXPECT_EQ(e.diagnostic, c.diagnostic);
        EXPECT_EQ(e.enabled, c.enabled);
    }
    varnex::catalog::SignalInfo cell{"cmd-9", "", "V", "", "battery.cell.voltage", "measurement", "string=1 cell=7"};
    // The label gives string before cell and the name has cell first, so the name does not follow
    // the order of the label's text.
    EXPECT_EQ(HumanName(cell), "Battery cell voltage cell 7 string 1");
    varnex::catalog::SignalInfo alarm{"cmd-9", "", "", "", "alarm.input_failure", "alarm", ""};
    // The "alarm." in front is dropped and the word goes to the end, which keeps the name apart
    // from that of a measurement on the same subject.
    EXPECT_EQ(HumanName(alarm), "Input failure alarm");
    varnex::catalog::SignalInfo load{"cmd-9", "", "%", "", "ups.load", "measurement", "phase=L2"};
    // A phase is shown by its value alone, "L2", where cell and string keep their label's name in
    // front of the number.
    EXPECT_EQ(HumanName(load), "UPS load L2");
}

// The value templates rendered by Jinja2 against the state JSON the collector
// publishes: a number as the device gave it, a state or alarm as ON or OFF,
// and "None" (unknown) for a reading without a current value.
TEST(ServeDiscovery, ValueTemplatesRenderTheStateAsHomeAssistantDoes) {
    varnex::test::TempDir dir;
    UnitStore store;
    const LineConfig line = varnex::test::UpsLine({1});
    // The line has to be in the store before its signals can be asked for or a cycle recorded for
    // its unit.
    store.AddLine(line);
    const auto signals = store.Signals("ups");
    ASSERT_TRUE(signals);
    // A value of every signal, the first a FLOAT's six decimals.
    std::vector<Reading> reads;
    std::map<std::string, std::string> byReading;  // cmd-N -> reading key
    for (const auto& info : *signals) {
        // Every value that is not an identity is "0", which is what lets the loop at the end
        // expect OFF from each binary sensor without knowing its name.
        reads.push_back({info.signal, 0, info.kind == "identity" ? "0312" : "0"});
        if (IsReading(info)) byReading[info.signal] = ReadingKey(info);
    }
    // Replaces the first entry, so it relies on cmd-1 being the table's first signal; otherwise
    // cmd-1 would be read twice and the signal it displaced not at all.
    reads[0] = {"cmd-1", 0, "220.100006"};
    store.RecordCycle({"ups", 1}, reads, kAnswered, std::chrono::steady_clock::now());
    UnitSnapshot unit;
    ASSERT_TRUE(store.Snapshot({"ups", 1}, &unit));
    const auto configs = DiscoveryConfigs(LabTopics(), "lab", line, unit, true);
    // Later the failed read's answer is past max-age: no value, its code.
    unit.readings["cmd-2"] = varnex::test::NoValue(kNoCurrentAnswer);
    // Made after cmd-2 lost its value, while the configs were made when it still had one. The
    // templates therefore meet a state that changed after discovery, as they would in use.
    const json state = UnitJson(unit);
    json cases = json::array();
    std::vector<json> parsed;
    for (const auto& config : configs) {
        parsed.push_back(json::parse(config.second));
        // Each template gets the state twice, as Home Assistant does it: value is the message's
        // text and value_json the parsed document.
        cases.push_back({{"template", parsed.back()["value_template"]},
                         {"variables", {{"value", state.dump()}, {"value_json", state}}}});
    }
    const json rendered = varnex::test::RenderTemplates(cases, dir.path());
    ASSERT_TRUE(rendered.is_array()) << "python3 with jinja2 renders the templates";
    // The results are matched to the configs by position alone, so the sizes must agree before the
    // loop uses one index for rendered, parsed and configs.
    ASSERT_EQ(rendered.size(), parsed.size());
    std::map<std::string, std::string> byName;
    for (size_t i = 0; i < parsed.size(); ++i) {
        ASSERT_TRUE(rendered[i]["ok"]) << parsed[i]["value_template"] << ": " << rendered[i]["error"];
        byName[parsed[i]["name"]] = rendered[i]["text"];
        const std::string component = ComponentOf(configs[i].first);
        if (component == "binary_sensor") { EXPECT_EQ(rendered[i]["text"], "OFF") << parsed[i]["name"]; }
    }
    // "220.100006" went in as the device's text; the state carries it as the number 220.1, and the
    // template must not bring the extra decimals back.
    EXPECT_EQ(byName["Input voltage L1"], "220.1");
    EXPECT_EQ(byName["Input voltage L2"], "None") << "a failed read is unknown, not a stale number";
    EXPECT_EQ(byName["UPS serial"], "0312");
}

// The set entities' command templates, rendered as Home Assistant renders
// them, give set messages the collector takes: a fresh id, the value in the
// form the set frame carries, an expiry it accepts.
TEST(ServeDiscovery, SetEntitiesSendMessagesTheCollectorTakes) {
    varnex::test::TempDir dir;
    struct Case {
        const char* table;
        const char* component;
        json value;            // what Home Assistant hands the template
        const char* expected;  // the set's value; "" for none
    };
    // The number arrives as 22.0 and must leave as "22", without the decimal point. A button's
    // "PRESS" is only Home Assistant's trigger and must not reach the collector as a value.
    const std::vector<Case> cases = {
        {"daikin.ini", "number", 22.0, "22"},
        {"daikin.ini", "switch", "10", "10"},
        {"emerson_cm.ini", "button", "PRESS", ""},
        {"sda_ii.ini", "button", "PRESS", ""},
    };
    json templates = json::array();
    for (const Case& c : cases) {
        const UnitSnapshot unit = UnitOfTable(c.table, "air");
        std::string found;
        // The loop does not stop at the first match, so a table with several entities of the
        // component is tested with the last of them.
        for (const auto& config : DiscoveryConfigs(LabTopics(), "lab", LineOf(unit, true), unit, true))
            if (ComponentOf(config.first) == c.component) found = config.second;
        ASSERT_FALSE(found.empty()) << c.table << " has a " << c.component;
        const json j = json::parse(found);
        EXPECT_EQ(j["command_topic"].get<std::string>().rfind("varnex/lab/air/1/set/cmd-", 0), 0u) << j["command_topic"];
        templates.push_back({{"template", j["command_template"]}, {"variables", {{"value", c.value}}}});
    }
    // Each twice: the ids must differ.
    const size_t n = templates.size();
    // n was taken before the array grows, or the loop would not end. Entries n to 2n - 1 repeat
    // the first n, so of the 8 templates number 5 is again case 1, found below as i % n.
    for (size_t i = 0; i < n; ++i) templates.push_back(templates[i]);
    const json rendered = varnex::test::RenderTemplates(templates, dir.path());
    ASSERT_TRUE(rendered.is_array());
    // Read after the rendering, so that the expiry a template worked out is judged at a slightly
    // later time, as when a message arrives.
    const double now = UnixNow();
    std::set<std::string> ids;
    for (size_t i = 0; i < rendered.size(); ++i) {
        const Case& c = cases[i % n];
        SCOPED_TRACE(std::string(c.table) + " " + c.component);
        ASSERT_TRUE(rendered[i]["ok"]) << rendered[i]["error"];
        SetMessage message;
        std::string why;
        ASSERT_TRUE(ParseSetMessage(rendered[i]["text"], now, &message, &why)) << why << ": " << rendered[i]["text"];
        // valueGiven tells a message without a value from one whose value is empty; comparing
        // value alone would not, as it is "" in both.
        EXPECT_EQ(message.valueGiven, std::string(c.expected) != "");
        EXPECT_EQ(message.value, c.expected);
        ids.insert(message.id);
    }
    // Compares all 8 messages, so an id repeated by the same template or shared by two different
    // ones makes the set smaller.
    EXPECT_EQ(ids.size(), rendered.size()) << "every press a request of its own";
    // A line without sets gets none.
    const UnitSnapshot air = UnitOfTable("daikin.ini", "air");
    // The same table gave a number and a switch above, so their absence here comes from the line's
    // sets flag and not from the table.
    for (const auto& config : DiscoveryConfigs(LabTopics(), "lab", LineOf(air, false), air, true))
        EXPECT_TRUE(ComponentOf(config.first) == "sensor" || ComponentOf(config.first) == "binary_sensor") << config.first;
}

// The text of accepted values picks the component: a range such as 16..30 becomes a number, an on
// and off pair a switch, a list of named codes a select, and an empty text a button. One command
// can give more than one entity.
TEST(ServeDiscovery, AcceptedValuesGiveSwitchesNumbersAndSelects) {
    auto entities = SetEntitiesOf("cmd-9", "Remote control: 10 on, 1F off", 2,
                                  "10 switch on, 1F switch off, 16..30 temperature set point in C");
    ASSERT_EQ(entities.size(), 2u);
    // The number comes first although its range is last in the text. Its name and unit come from
    // the words after the range, while the switch takes the command's name up to the colon.
    EXPECT_EQ(entities[0].component, "number");
    EXPECT_EQ(entities[0].name, "Temperature set point");
    EXPECT_EQ(entities[0].fields["min"], 16);
    EXPECT_EQ(entities[0].fields["max"], 30);
    EXPECT_EQ(entities[0].fields["unit_of_measurement"], "\xC2\xB0" "C");
    EXPECT_EQ(entities[1].component, "switch");
    EXPECT_EQ(entities[1].name, "Remote control");
    // The payloads stay the codes as text. "1F" is no decimal number, and "10" must not be turned
    // into one.
    EXPECT_EQ(entities[1].fields["payload_on"], "10");
    EXPECT_EQ(entities[1].fields["payload_off"], "1F");
    entities = SetEntitiesOf("cmd-3", "Mode (set)", 2, "01 cooling, 02 heating, 03 fan only");
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0].component, "select");
    // The "(set)" at the end of a command's name is left out of the entity's name.
    EXPECT_EQ(entities[0].name, "Mode");
    // The user is offered the words; the codes 01, 02 and 03 do not appear among the options.
    EXPECT_EQ(entities[0].fields["options"], json({"cooling", "heating", "fan only"}));
    entities = SetEntitiesOf("cmd-40", "Unit on (set)", 0, "");
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0].component, "button");
    EXPECT_EQ(entities[0].name, "Unit on");
}

// A line's `signals` picks what Home Assistant gets; what it includes is
// enabled whatever its kind's default.
TEST(ServeDiscovery, TheLinesSignalsChooseTheEntities) {
    const UnitSnapshot unit = UnitOfTable("upsnxr.ini", "ups");
    // Collects the configs of a line by entity name. The unit stays the same for each call, so any
    // difference between two results comes from the line's filters.
    auto namesOf = [&](const LineConfig& line) {
        std::map<std::string, json> found;
        for (const auto& config : DiscoveryConfigs(LabTopics(), "lab", line, unit, true)) {
            const json j = json::parse(config.second);
            found[j["name"]] = j;
        }
        return found;
    };
    LineConfig line = LineOf(unit, false);
    const auto all = namesOf(line);
    // Shows that the names exist without a filter. Otherwise a misspelt name would pass the checks
    // below that an entity is gone.
    ASSERT_TRUE(all.count("Input voltage L1") && all.count("Input frequency alarm") && all.count("UPS power nominal"));
    // One pattern takes a whole group of readings, the other a single phase by its label, so L1 of
    // the same reading must stay.
    line.signalsExclude = {"alarm.*", "input.voltage[phase=L2]"};
    auto some = namesOf(line);
    EXPECT_FALSE(some.count("Input frequency alarm"));
    EXPECT_FALSE(some.count("Input voltage L2"));
    EXPECT_TRUE(some.count("Input voltage L1"));
    EXPECT_TRUE(some.count("UPS power nominal"));
    line.signalsExclude.clear();
    // Without a label "input.voltage" matches all three phases, which with the rating makes the 4
    // entities expected. The exclusions were cleared first so that this list is tested on its own.
    line.signalsInclude = {"input.voltage", "ups.power.nominal"};
    some = namesOf(line);
    EXPECT_EQ(some.size(), 4u) << "three phases and the rating";
    // A config without the key counts as enabled, hence the default of true. The same entity is
    // disabled in the unfiltered result, which shows that the include list made the difference.
    EXPECT_EQ(some["UPS power nominal"].value("enabled_by_default", true), true) << "asked for, so enabled";
    EXPECT_EQ(all.at("UPS power nominal")["enabled_by_default"], false);
}

// The device is told by the unit's identity readings and the line's description.
TEST(ServeDiscovery, TheDeviceCarriesTheUnitsIdentity) {
    UnitSnapshot unit = UnitOfTable("upsnxr.ini", "ups", 1);
    unit.description = "Room 1 UPS";
    for (auto& info : *unit.signals) {
        // The spaces around the serial are there to show that the device's serial_number is
        // trimmed.
        if (info.reading == "ups.serial") unit.readings[info.signal].value = " SN-0042 ";
        if (info.reading == "ups.firmware") unit.readings[info.signal].value = "0312";
    }
    const auto configs = DiscoveryConfigs(LabTopics(), "lab", LineOf(unit, false), unit, true);
    ASSERT_FALSE(configs.empty());
    const json device = json::parse(configs[0].second)["device"];
    EXPECT_EQ(device["name"], "Room 1 UPS 1") << "the address, as the line has two units";
    EXPECT_EQ(device["serial_number"], "SN-0042");
    EXPECT_EQ(device["sw_version"], "0312") << "the firmware keeps its leading zero";
    EXPECT_EQ(device["model_id"], "upsnxr.ini");
    // This topic is made of site, line, address and signal (lab, ups, 1, cmd-1), so it depends on
    // the signal's number and not on what it reads.
    EXPECT_EQ(FormerDiscoveryTopics(LabTopics(), "lab", unit)[0], "homeassistant/sensor/varnex_lab_ups_1_cmd-1/config");
}

// Numbers with the decimals the device gave, in the vocabulary's unit.
TEST(ServeReadings, NumbersKeepTheDecimalsTheDeviceGave) {
    struct Case {
        const char* text;
        double scale;
        double value;
    };
    const std::vector<Case> cases = {
        {"41.200001", 1, 41.2},    // a FLOAT's six decimals: the float it stands for
        {"220.100006", 1, 220.1},  {"-3.250000", 1, -3.25}, {"0.000012", 1, 0.000012},
        {"100.000000", 1, 100},    {"2201", 0.1, 220.1},     {"220.5", 1, 220.5},
        {"0220.50", 1, 220.5},     {"1.5", 1000, 1500},      {"12.34", 1000, 12340},
        {"0.01", 60, 0.6},         {"0.001", 3600, 3.6},     {" 7 ", 1, 7},
        {"-0.000000", 1, 0},       {"12.345678", 1, 12.345678},
    };
    for (const Case& c : cases) {
        // None of the cases expects -1, so a call that reports success without storing a number is
        // caught.
        double v = -1;
        ASSERT_TRUE(DeviceNumber(varnex::test::CurrentReading(c.text), c.scale, &v)) << c.text;
        // Compares the JSON text because that is what gets published. A rounding error prints as a
        // longer number and fails, and -0.0, which equals 0.0 as a double, would print with its
        // sign.
        EXPECT_EQ(json(v).dump(), json(c.value).dump()) << c.text << " times " << c.scale;
    }
    double v = 0;
    // The whole text must be a plain decimal number. A strtod call would by itself accept "0x1F"
    // and "nan", and would stop after the digits of "1c" and "220 V".
    for (const char* text : {"", "1c", "0x1F", "nan", "220 V", "SN7"}) EXPECT_FALSE(DeviceNumber(varnex::test::CurrentReading(text), 1, &v)) << text;
}

// The state's readings: keyed by name and labels, numbers as numbers,
// identity and other texts as trimmed valid UTF-8, a failed read's code.
TEST(ServeReadings, TheStateCarriesTheVocabulary) {
    UnitStore store;
    const LineConfig line = varnex::test::UpsLine({1});
    store.AddLine(line);
    // Looked up by reading, so the test does not depend on which signals of the table hold the
    // serial and the firmware.
    std::string serial, firmware;
    for (const auto& info : *store.Signals("ups")) {
        if (info.reading == "ups.serial") serial = info.signal;
        if (info.reading == "ups.firmware") firmware = info.signal;
    }
    ASSERT_FALSE(serial.empty() || firmware.empty());
    // One cycle with a good number, a failed read (a code and no text), a serial with a byte that
    // is not UTF-8 and two spaces at its end, and a firmware with a leading zero.
    store.RecordCycle({"ups", 1},
                      {{"cmd-1", 0, "220.100006"}, {"cmd-2", 50203, ""}, {serial, 0, "SN\xFF" "7  "}, {firmware, 0, "0312"}},
                      UnitStore::Exchanges{1, 1, 50203, 0}, std::chrono::steady_clock::now());
    UnitSnapshot unit;
    ASSERT_TRUE(store.Snapshot({"ups", 1}, &unit));
    const json j = UnitJson(unit);
    const json& l1 = j["readings"]["input.voltage[phase=L1]"];
    // Tells the number 220.1 from the text "220.1", which the comparison of the dump does not
    // explain when it fails.
    EXPECT_TRUE(l1["value"].is_number_float());
    EXPECT_EQ(l1["value"].dump(), "220.1");
    EXPECT_EQ(l1["unit"], "V");
    EXPECT_EQ(l1["signal"], "cmd-1");
    EXPECT_EQ(l1["labels"], json({{"phase", "L1"}}));
    EXPECT_EQ(l1["kind"], "measurement");
    const json& l2 = j["readings"]["input.voltage[phase=L2]"];
    // A failed read leaves the key out altogether, so a reader of the state must test for value
    // before using it.
    EXPECT_FALSE(l2.contains("value"));
    EXPECT_EQ(l2["code"], 50203);
    EXPECT_EQ(j["readings"]["ups.firmware"]["value"], "0312");
    // The byte FF becomes the three bytes of the replacement character U+FFFD, and the two spaces
    // are gone.
    EXPECT_EQ(j["readings"]["ups.serial"]["value"], "SN\xEF\xBF\xBD" "7") << "trimmed, and made valid UTF-8";
    EXPECT_EQ(j["signals"]["cmd-1"]["value"], "220.100006") << "signals keep the library's text";
    // Under signals the spaces stay, so the text is not trimmed there; only the invalid byte is
    // replaced.
    EXPECT_EQ(j["signals"][serial]["value"], "SN\xEF\xBF\xBD" "7  ");
    // The document dumps without a replacement on the way: it is UTF-8 already.
    EXPECT_NO_THROW(j.dump());
}
