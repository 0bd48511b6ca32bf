#include "catalog/TypeCatalog.h"
// A value a unit gives that is not a finite decimal number, taken into the
#include "catalog/TypeCatalog.h"
// unit store as a cycle gives it and read back by every output: the MQTT
#include "catalog/TypeCatalog.h"
// state, the metrics exposition, the status page, the UPS listener and the
#include "catalog/TypeCatalog.h"
// SNMP view. None shows a number for it (no NaN, no infinity, no number read
#include "catalog/TypeCatalog.h"
// from the front of a text), and a number with blanks around it is the
#include "catalog/TypeCatalog.h"
// number on every one of them.
#include "catalog/TypeCatalog.h"
#include <gtest/gtest.h>
#include "catalog/TypeCatalog.h"
#include <nlohmann/json.hpp>
#include "catalog/TypeCatalog.h"

#include "catalog/TypeCatalog.h"
#include <chrono>
#include "catalog/TypeCatalog.h"
#include <cmath>
#include "catalog/TypeCatalog.h"
#include <cstdlib>
#include "catalog/TypeCatalog.h"
#include <set>
#include "catalog/TypeCatalog.h"
#include <sstream>
#include "catalog/TypeCatalog.h"
#include <string>
#include "catalog/TypeCatalog.h"
#include <vector>
#include "catalog/TypeCatalog.h"

#include "catalog/TypeCatalog.h"
#include "service/SignalUnits.h"
#include "service/UpsLine.h"
#include "service/upsd/StoreUpsSource.h"
#include "service/UnitJson.h"
#include "service/UnitStore.h"
#include "service/metrics/Exposition.h"
#include "service/metrics/StatusJson.h"
#include "service/snmp/UpsMib.h"
#include "service/upsd/MappingCache.h"
#include "service/upsd/UnitVariables.h"
#include "platform/Text.h"

using namespace varnex::service;
using nlohmann::json;

namespace {

const char kVoltage[] = "varnex_input_voltage_volts";
const char kInputVoltageL1[] = "1.3.6.1.2.1.33.1.3.3.1.3.1";  // upsInputVoltage of line 1

// One UPS unit of the shipped table whose every signal read `text`.
struct Unit {
    UnitStore store;
    UnitSnapshot snap;
    explicit Unit(const std::string& text) {
        store.AddLine(varnex::test::UpsLine({1}, 60000));
        std::vector<Reading> reads;
        for (const auto& info : *store.Signals("ups")) reads.push_back({info.signal, 0, text});
        store.RecordCycle({"ups", 1}, reads, UnitStore::Exchanges{1, 0, 0, 0}, std::chrono::steady_clock::now());
        EXPECT_TRUE(store.Snapshot({"ups", 1}, &snap));
        EXPECT_TRUE(snap.online);
    }
};

// The value of every sample line of an exposition.
std::vector<std::string> SampleValues(const std::string& text) {
    std::vector<std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#') values.push_back(line.substr(line.rfind(' ') + 1));
    return values;
}

bool FiniteNumberText(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(v);
}

std::vector<std::string> SamplesOf(const std::string& text, const std::string& family) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(family + "{", 0) == 0) found.push_back(line);
    return found;
}

const varnex::upsd::TableMapping& Mapping() {
    static varnex::upsd::MappingCache catalog(std::string(VARNEX_SOURCE_DIR) + "/config", varnex::catalog::IsUpsType);
    const varnex::upsd::TableMapping* m = catalog.UpsMapping("upsnxr.ini");
    EXPECT_NE(m, nullptr) << catalog.Problem();
    static const varnex::upsd::TableMapping kNone;
    return m != nullptr ? *m : kNone;
}

// The UPS variables of the unit as the listener composes them, by name.
std::map<std::string, std::string> UpsVariables(const UnitStore& store) {
    StoreUpsSource source(store);
    varnex::upsd::UnitReadings unit;
    EXPECT_TRUE(source.Unit("ups-1", &unit));
    std::map<std::string, std::string> vars;
    for (const auto& v : varnex::upsd::ComposeVariables(Mapping(), unit, false)) vars[v.name] = v.value;
    return vars;
}

snmp::UnitView SnmpView(const UnitSnapshot& snap) {
    snmp::ViewInputs in;
    in.unit = &snap;
    in.mapping = &Mapping();
    in.agentVersion = "test";
    in.nowUnix = UnixNow();
    snmp::UnitMemory memory;
    return snmp::BuildUnitView(in, &memory);
}

}  // namespace

TEST(ReadingNumbers, AValueThatIsNoFiniteNumberIsANumberOnNoOutput) {
    // A unit's word, for what every output makes of a value that is no number.
    const Unit word("word");
    const snmp::UnitView wordView = SnmpView(word.snap);
    for (const char* text : {"nan", "-nan", "NaN", "inf", "-inf", "infinity", "1e999", "-1e999", "12abc", "12 34",
                             "0x1A", "1e", "", "  "}) {
        SCOPED_TRACE(std::string("value \"") + text + "\"");
        const Unit unit(text);
        for (const auto& r : unit.snap.readings) {
            EXPECT_TRUE(r.second.good) << r.first;
            EXPECT_FALSE(r.second.numeric) << r.first;
        }

        // The MQTT state: every value a text, the unit's own.
        const json state = UnitJson(unit.snap);
        for (const auto& r : state["readings"].items()) {
            ASSERT_TRUE(r.value().contains("value")) << r.key();
            EXPECT_TRUE(r.value()["value"].is_string()) << r.key() << ": " << r.value()["value"].dump();
            EXPECT_EQ(r.value()["value"], varnex::platform::Trim(text)) << r.key();
        }

        // The exposition: no sample of a reading's number; every sample a finite number.
        const std::string metrics = RenderMetrics("lab", "a", {unit.snap}, unit.store.Lines());
        EXPECT_TRUE(SamplesOf(metrics, kVoltage).empty()) << metrics;
        for (const std::string& value : SampleValues(metrics)) EXPECT_TRUE(FiniteNumberText(value)) << value;

        // The status page: each value shown as the unit gave it.
        const json status = StatusJson("lab", "a", {unit.snap}, unit.store.Lines(), UnixNow());
        ASSERT_EQ(status["units"].size(), 1u);
        for (const json& r : status["units"][0]["readings"]) {
            ASSERT_TRUE(r.contains("value")) << r.dump();
            EXPECT_EQ(r["value"], text) << r.dump();
        }

        // The UPS listener: no variable of a number; an identity keeps its text.
        std::set<std::string> texts = {"device.type", "driver.name", "varnex.table"};
        for (const auto& s : Mapping().signals)
            if (s.IsText()) texts.insert(s.variables.begin(), s.variables.end());
        for (const auto& v : UpsVariables(unit.store)) {
            EXPECT_EQ(texts.count(v.first), 1u) << v.first << " = \"" << v.second << "\"";
            if (v.first.rfind("device.", 0) != 0 && v.first.rfind("driver.", 0) != 0 && v.first != "varnex.table") {
                EXPECT_EQ(v.second, varnex::platform::Trim(text)) << v.first;
            }
        }

        // The SNMP view: the numbers a word gives (those of the unit's
        // config and state), none of a reading.
        const snmp::UnitView view = SnmpView(unit.snap);
        std::set<snmp::Oid> numbers, wordNumbers;
        for (const auto& o : view.objects)
            if (o.second.type != snmp::MibValue::Type::kString) numbers.insert(o.first);
        for (const auto& o : wordView.objects)
            if (o.second.type != snmp::MibValue::Type::kString) wordNumbers.insert(o.first);
        EXPECT_EQ(numbers, wordNumbers);
        EXPECT_EQ(view.objects.count(snmp::ParseOid(kInputVoltageL1)), 0u);
    }
}

TEST(ReadingNumbers, ANumberWithBlanksAroundItIsTheNumberOnEveryOutput) {
    const Unit unit(" 12 ");
    const Reading& voltage = unit.snap.readings.at("cmd-1");
    EXPECT_TRUE(voltage.numeric);
    EXPECT_EQ(voltage.number, 12);
    EXPECT_EQ(voltage.value, " 12 ") << "the text stays as the library gave it";

    const json state = UnitJson(unit.snap);
    EXPECT_EQ(state["readings"]["input.voltage[phase=L1]"]["value"], json(12)) << state.dump();

    const std::string metrics = RenderMetrics("lab", "a", {unit.snap}, unit.store.Lines());
    const std::vector<std::string> samples = SamplesOf(metrics, kVoltage);
    ASSERT_FALSE(samples.empty()) << metrics;
    for (const std::string& s : samples) EXPECT_EQ(s.substr(s.rfind(' ') + 1), "12") << s;

    const json status = StatusJson("lab", "a", {unit.snap}, unit.store.Lines(), UnixNow());
    EXPECT_EQ(status["units"][0]["readings"][0]["value"], "12") << status["units"][0]["readings"][0].dump();

    const auto vars = UpsVariables(unit.store);
    ASSERT_EQ(vars.count("input.voltage"), 1u);
    EXPECT_EQ(vars.at("input.voltage"), "12");

    const snmp::UnitView view = SnmpView(unit.snap);
    auto found = view.objects.find(snmp::ParseOid(kInputVoltageL1));
    ASSERT_NE(found, view.objects.end());
    EXPECT_EQ(found->second.number, 12);
}
