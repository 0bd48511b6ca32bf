// The collector's metrics as a Prometheus user meets them: every family
// passes promtool, a real prometheus server scraping a collector of several
// types answers one query per reading name with the units of every type that
// has it, and every query of the shipped Grafana dashboard returns data.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "service/ServeRig.h"
#include "service/UnitStore.h"
#include "service/metrics/Exposition.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "support/TempDir.h"
#include "support/Readings.h"

using namespace varnex::test;
using nlohmann::json;

namespace {

constexpr int kWaitMs = 90000;  // generous: every wait ends as soon as what it waits for came

json Parse(const std::string& text) { return json::parse(text, nullptr, false); }

// Every shipped table, one unit of each, every signal read well: the value
// "1" (a number for every kind), "text" for identity and words.
TEST(PrometheusFamilies, EveryShippedTablesSamplesPassPromtool) {
    std::vector<varnex::service::UnitSnapshot> units;
    std::set<std::string> families;
    for (const varnex::catalog::TypeRow& row : varnex::catalog::AllTypes(VARNEX_SOURCE_DIR)) {
        if (!row.shippedTable) continue;
        varnex::service::UnitSnapshot unit;
        unit.line = row.name;
        unit.address = 1;
        unit.table = row.name;
        unit.online = true;
        auto signals = varnex::catalog::TableSignals(VARNEX_SOURCE_DIR, row.name);
        for (const auto& s : signals) {
            const bool text = s.kind == "identity" || s.unit.find("bits") != std::string::npos;
            unit.readings[s.signal] = varnex::test::CurrentReading(text ? "text" : "1");
            const std::string family = varnex::service::ReadingFamily(s);
            if (!family.empty()) families.insert(family);
        }
        unit.signals = std::make_shared<const std::vector<varnex::catalog::SignalInfo>>(std::move(signals));
        units.push_back(std::move(unit));
    }
    ASSERT_GT(units.size(), 20u);
    const std::string text = varnex::service::RenderMetrics("lab", "host-a", units, {});
    for (const std::string& family : families)
        EXPECT_NE(text.find("# TYPE " + family + " "), std::string::npos) << family;
    TempDir dir;
    std::string output;
    EXPECT_EQ(RunCommand("promtool check metrics < " + dir.Write("all.txt", text), &output), 0) << output;
}

// A collector of two UPS types, an air-conditioner and a battery monitor,
// with a unit that never answers (its exchanges fail), scraped by a real
// prometheus server.
class PrometheusScrape : public ::testing::Test {
protected:
    struct Line {
        const char* name;
        const char* table;
        int port;
        const char* addresses;
    };
    const std::vector<Line> kLines = {{"ups-nxr", "upsnxr.ini", 3, "1-2"},
                                      {"ups-33", "ul33.ini", 4, "1"},
                                      {"air", "daikin.ini", 5, "1"},
                                      {"battery", "batteryadu.ini", 6, "1"}};
    const int kUnits = 5;

    TempDir dir;
    std::vector<std::unique_ptr<varnex::sim::DeviceModel>> models;
    std::vector<std::unique_ptr<varnex::sim::PtyServer>> servers;
    Process serve;
    int metricsPort = FreePort();
    std::unique_ptr<PrometheusServer> prometheus;

    void SetUp() override {
        dir.Write("com/.keep", "");
        std::string config = "site: lab\ncollector: host-a\nhost: " + std::string(VARNEX_SOURCE_DIR) + "\nlines:\n";
        for (const Line& line : kLines) {
            models.push_back(varnex::sim::CreateModel(line.table));
            ASSERT_TRUE(models.back() != nullptr) << line.table;
            servers.push_back(std::make_unique<varnex::sim::PtyServer>(*models.back(), dir.path() + "/com", line.port));
            ASSERT_TRUE(servers.back()->Start()) << servers.back()->Error();
            config += "  - name: " + std::string(line.name) + "\n    port: " + std::to_string(line.port) +
                      "\n    table: " + line.table + "\n    addresses: " + line.addresses + "\n    every: 200ms\n";
        }
        varnex::sim::Faults silent;
        silent.silent = true;
        models[0]->SetFaults(2, silent);
        config += "metrics:\n  listen: 127.0.0.1:" + std::to_string(metricsPort) + "\n";
        ASSERT_TRUE(serve.Start({VARNEX_CLI, "serve", "--config", dir.Write("serve.yaml", config)}, dir.path() + "/serve.log",
                                {{"VARNEX_COM_DIR", dir.path() + "/com"}}));
        ASSERT_TRUE(WaitForPort(metricsPort, kWaitMs)) << serve.Log();
        prometheus = std::make_unique<PrometheusServer>(dir.path(), metricsPort);
        ASSERT_TRUE(prometheus->Start()) << prometheus->Log();
        ASSERT_TRUE(WaitUntil([&] { return Result("sum(varnex_unit_up)").size() == 1 &&
                                           Result("sum(varnex_unit_up)")[0]["value"][1] == std::to_string(kUnits - 1); },
                              kWaitMs))
            << "every unit but the silent one up in Prometheus\n" << serve.Log() << prometheus->Log();
    }
    void TearDown() override {
        if (prometheus) prometheus->Stop();
        serve.Stop();
        for (auto& s : servers) s->Stop();
        if (HasFailure()) std::cerr << "--- collector log ---\n" << serve.Log();
    }

    // The series an instant query gives; a query that does not parse is a failure of the test.
    json Result(const std::string& promql, std::string* error = nullptr) {
        std::string body;
        const int status = prometheus->Query(promql, &body);
        const json answer = Parse(body);
        if (status != 200 || answer.is_discarded() || answer["status"] != "success") {
            if (error != nullptr) *error = std::to_string(status) + " " + body;
            return json::array();
        }
        if (error != nullptr) error->clear();
        return answer["data"]["result"];
    }
};

// Of the running types' tables, each reading name's families and the
// tables that have it (identity, kept in the info metric, left out).
struct NameUse {
    std::set<std::string> families;
    std::set<std::string> tables;
};
std::map<std::string, NameUse> ReadingNames(const std::vector<std::string>& tables) {
    std::map<std::string, NameUse> found;
    for (const std::string& table : tables)
        for (const auto& s : varnex::catalog::TableSignals(VARNEX_SOURCE_DIR, table)) {
            const std::string family = varnex::service::ReadingFamily(s);
            if (family.empty()) continue;
            found[s.reading].families.insert(family);
            found[s.reading].tables.insert(table);
        }
    return found;
}

// "The input voltage of every UPS": one query per name that two running
// types share gives the units of each of those types in one result.
TEST_F(PrometheusScrape, OneQueryPerReadingNameSpansEveryTypeThatHasIt) {
    std::vector<std::string> tables;
    for (const Line& line : kLines) tables.push_back(line.table);
    std::map<std::string, std::set<std::string>> shared;  // family: the tables that have it
    for (const auto& name : ReadingNames(tables)) {
        if (name.second.tables.size() < 2) continue;
        ASSERT_EQ(name.second.families.size(), 1u) << name.first << " is one family on every type";
        shared[*name.second.families.begin()] = name.second.tables;
    }
    EXPECT_EQ(shared["varnex_input_voltage_volts"], (std::set<std::string>{"upsnxr.ini", "ul33.ini"}));
    EXPECT_EQ(shared["varnex_ambient_temperature_celsius"],
              (std::set<std::string>{"upsnxr.ini", "ul33.ini", "batteryadu.ini"}));
    EXPECT_EQ(shared["varnex_battery_charge_ratio"], (std::set<std::string>{"upsnxr.ini", "ul33.ini", "batteryadu.ini"}));

    // Each name's query, and the tables its answer has not shown yet.
    std::map<std::string, std::set<std::string>> missing = shared;
    std::map<std::string, std::string> errors;
    WaitUntil(
        [&] {
            for (auto it = missing.begin(); it != missing.end();) {
                std::string error;
                const json result = Result("count by (table, kind) (" + it->first + ")", &error);
                if (!error.empty()) errors[it->first] = error;
                for (const json& series : result) it->second.erase(series["metric"]["table"].get<std::string>());
                it = it->second.empty() ? missing.erase(it) : std::next(it);
            }
            return missing.empty();
        },
        kWaitMs);
    for (const auto& m : missing) {
        std::string tablesLeft;
        for (const std::string& t : m.second) tablesLeft += " " + t;
        ADD_FAILURE() << m.first << " shows no unit of" << tablesLeft << " " << errors[m.first];
    }
    // The kind label tells the types apart within one family.
    const json kinds = Result("count by (kind) (varnex_ambient_temperature_celsius)");
    std::set<std::string> seen;
    for (const json& series : kinds) seen.insert(series["metric"]["kind"].get<std::string>());
    EXPECT_EQ(seen, (std::set<std::string>{"ups", "battery_monitor"}));
    std::cout << shared.size() << " reading names queried across types\n";
}

// Every expression of the dashboard, with its variables standing for "all".
std::string Substituted(std::string expr) {
    const std::vector<std::pair<std::string, std::string>> kVariables = {
        {"${line}", ".*"}, {"$line", ".*"}, {"${unit}", ".*"}, {"$unit", ".*"},
        {"$__rate_interval", "1m"}, {"$__interval", "15s"}, {"$__range", "1h"}};
    for (const auto& v : kVariables)
        for (size_t at; (at = expr.find(v.first)) != std::string::npos;) expr.replace(at, v.first.size(), v.second);
    return expr;
}

void CollectPanels(const json& panels, std::vector<json>* out) {
    for (const json& p : panels) {
        out->push_back(p);
        if (p.contains("panels")) CollectPanels(p["panels"], out);
    }
}

TEST_F(PrometheusScrape, EveryDashboardQueryReturnsData) {
    std::ifstream file(std::string(VARNEX_SOURCE_DIR) + "/contrib/grafana/varnex.json");
    std::stringstream text;
    text << file.rdbuf();
    const json dashboard = Parse(text.str());
    ASSERT_FALSE(dashboard.is_discarded()) << "the dashboard is JSON";

    // A query variable's label_values(selector, label): the selector, which
    // must give series that carry the label.
    struct Query {
        std::string where;
        std::string expr;
        std::string label;  // for a variable
    };
    std::vector<Query> queries;
    std::set<std::string> variables;
    for (const json& v : dashboard["templating"]["list"]) {
        variables.insert(v["name"].get<std::string>());
        if (v["type"] != "query") continue;
        const std::string q = v["query"].is_object() ? v["query"]["query"].get<std::string>() : v["query"].get<std::string>();
        ASSERT_EQ(q.rfind("label_values(", 0), 0u) << q;
        const size_t comma = q.rfind(',');
        queries.push_back({"variable " + v["name"].get<std::string>(), Substituted(q.substr(13, comma - 13)),
                           q.substr(comma + 2, q.size() - comma - 3)});
        EXPECT_EQ(v["allValue"], ".*") << "\"All\" is the regex that matches every value";
    }
    EXPECT_TRUE(variables.count("line") && variables.count("unit") && variables.count("datasource"));

    std::vector<json> panels;
    CollectPanels(dashboard["panels"], &panels);
    std::set<int> ids;
    std::set<std::string> titles;
    for (const json& p : panels) {
        const std::string title = p["title"].get<std::string>();
        EXPECT_TRUE(ids.insert(p["id"].get<int>()).second) << "panel ids are unique: " << title;
        if (p["type"] == "row") continue;
        titles.insert(title);
        EXPECT_EQ(p["datasource"]["uid"], "${datasource}") << title;
        ASSERT_TRUE(p.contains("targets") && !p["targets"].empty()) << title;
        for (const json& t : p["targets"])
            queries.push_back({title + " " + t["refId"].get<std::string>(), Substituted(t["expr"].get<std::string>()), ""});
    }
    for (const char* wanted : {"Units up", "UPS load", "Battery charge", "Battery runtime", "UPS input voltage",
                               "UPS output voltage", "Return and supply temperature", "Return and supply humidity",
                               "Battery string voltage", "Cell voltage spread (max - min)", "Exchange errors by code",
                               "Cycle duration"})
        EXPECT_TRUE(titles.count(wanted)) << "a panel " << wanted;

    // Each query parses and, once the readings are in, returns a series.
    std::map<std::string, std::string> failing;
    WaitUntil(
        [&] {
            failing.clear();
            for (const Query& q : queries) {
                std::string error;
                const json result = Result(q.expr, &error);
                bool labelled = q.label.empty();
                for (const json& series : result) labelled = labelled || series["metric"].contains(q.label);
                if (!error.empty() || result.empty() || !labelled)
                    failing[q.where] = q.expr + (error.empty() ? " gave no series" : " failed: " + error);
            }
            return failing.empty();
        },
        kWaitMs);
    for (const auto& f : failing) ADD_FAILURE() << f.first << ": " << f.second;
    std::cout << queries.size() << " dashboard queries checked\n";
}

}  // namespace
