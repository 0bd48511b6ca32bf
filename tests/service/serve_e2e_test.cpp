// `varnex serve` as an admin runs it: the built command against simulated
// units on pseudo-terminals, publishing to a mosquitto broker and scraped by
// Prometheus, each started by the test on loopback ports of its own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "service/ServeRig.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "support/Ser2net.h"
#include "support/TempDir.h"

using namespace varnex::test;
using nlohmann::json;

namespace {

constexpr int kWaitMs = 30000;  // generous: every wait ends as soon as its event came

struct Unit {
    std::string line;
    int address;
};

class Serve : public ::testing::Test {
protected:
    TempDir dir;
    Broker broker{dir.path()};
    std::vector<std::unique_ptr<varnex::sim::DeviceModel>> models;
    std::vector<std::unique_ptr<varnex::sim::PtyServer>> servers;
    Process serve;
    int metricsPort = FreePort();

    void SetUp() override {
        dir.Write("com/.keep", "");
        ASSERT_TRUE(broker.Start()) << "mosquitto did not start";
    }
    void TearDown() override {
        serve.Stop();
        for (auto& s : servers) s->Stop();
        broker.Stop();
        if (HasFailure()) std::cerr << "--- collector log ---\n" << serve.Log();
    }
    std::string Com() const { return dir.path() + "/com"; }

    varnex::sim::DeviceModel* Simulate(const std::string& table, int port) {
        models.push_back(varnex::sim::CreateModel(table));
        EXPECT_TRUE(models.back() != nullptr) << table;
        servers.push_back(std::make_unique<varnex::sim::PtyServer>(*models.back(), Com(), port));
        EXPECT_TRUE(servers.back()->Start()) << servers.back()->Error();
        return models.back().get();
    }

    // A line of the config; the period and max-age are short so that the tests take seconds.
    static std::string Line(const std::string& name, int port, const std::string& table, const std::string& addresses,
                            const std::string& extra = "") {
        return LineAt(name, std::to_string(port), table, addresses, extra);
    }
    // The same with the port as written: a number, a device path or a network line's URL.
    static std::string LineAt(const std::string& name, const std::string& port, const std::string& table,
                              const std::string& addresses, const std::string& extra = "") {
        return "  - name: " + name + "\n    port: " + port + "\n    table: " + table + "\n    addresses: " + addresses +
               "\n    every: 200ms\n" + extra;
    }
    std::string Config(const std::string& lines, const std::string& mqttExtra = "") const {
        return "site: lab\ncollector: host-a\nhost: " + std::string(VARNEX_SOURCE_DIR) + "\nlines:\n" + lines +
               "mqtt:\n  host: 127.0.0.1\n  port: " + std::to_string(broker.Port()) + "\n  keepalive: 5s\n" + mqttExtra +
               "metrics:\n  listen: 127.0.0.1:" + std::to_string(metricsPort) + "\n";
    }
    std::string WriteConfig(const std::string& text) { return dir.Write("serve.yaml", text); }
    void StartServe(const std::string& text) {
        const std::string path = WriteConfig(text);
        ASSERT_TRUE(serve.Start({VARNEX_CLI, "serve", "--config", path}, dir.path() + "/serve.log",
                                {{"VARNEX_COM_DIR", Com()}}));
        ASSERT_TRUE(WaitForPort(metricsPort, kWaitMs)) << serve.Log();
    }

    static std::string Base(const Unit& u) { return "varnex/lab/" + u.line + "/" + std::to_string(u.address); }

    // Waits until the retained picture a fresh subscriber gets shows every
    // unit online with a state (a subscriber that came too early is replaced
    // by a fresh one, whose retained messages tell what the broker holds).
    bool AllOnline(const std::vector<Unit>& units, std::map<std::string, std::string>* picture = nullptr) {
        return WaitUntil(
            [&] {
                Subscriber sub(dir.path(), broker.Port(), "varnex/#");
                return sub.WaitFor(
                    [&](const std::vector<MqttMessage>& all) {
                        std::map<std::string, std::string> retained;
                        for (const MqttMessage& m : all)
                            if (m.retained) retained[m.topic] = m.payload;
                        if (retained["varnex/lab/host-a/status"] != "online") return false;
                        for (const Unit& u : units) {
                            if (retained[Base(u) + "/availability"] != "online") return false;
                            if (retained[Base(u) + "/state"].empty()) return false;
                        }
                        if (picture != nullptr) *picture = retained;
                        return true;
                    },
                    2000);
            },
            kWaitMs);
    }
};

json Parse(const std::string& text) { return json::parse(text, nullptr, false); }

// The value of a signal in a state message ("" when it has none).
std::string ValueOf(const std::string& state, const std::string& signal) {
    const json j = Parse(state);
    if (j.is_discarded() || !j.contains("signals") || !j["signals"].contains(signal)) return "";
    const json& s = j["signals"][signal];
    return s.contains("value") ? s["value"].get<std::string>() : "";
}

}  // namespace

TEST_F(Serve, RetainedStateForEveryUnitOfSeveralTypes) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    Simulate("batteryadu.ini", 5);
    StartServe(Config(Line("ups-room1", 3, "upsnxr.ini", "1-2") + Line("air", 4, "daikin.ini", "1") +
                      Line("battery", 5, "batteryadu.ini", "1,3")));
    const std::vector<Unit> units = {{"ups-room1", 1}, {"ups-room1", 2}, {"air", 1}, {"battery", 1}, {"battery", 3}};
    std::map<std::string, std::string> retained;
    ASSERT_TRUE(AllOnline(units, &retained)) << serve.Log();
    for (const Unit& u : units) {
        const json state = Parse(retained[Base(u) + "/state"]);
        ASSERT_FALSE(state.is_discarded()) << retained[Base(u) + "/state"];
        EXPECT_EQ(state["line"], u.line);
        EXPECT_EQ(state["address"], u.address);
        EXPECT_EQ(state["online"], true);
        EXPECT_TRUE(state["time"].is_string());
        ASSERT_TRUE(state["signals"].contains("cmd-1")) << state.dump();
        EXPECT_TRUE(state["signals"]["cmd-1"]["name"].is_string());
        EXPECT_TRUE(state["signals"]["cmd-1"].contains("unit"));
        EXPECT_FALSE(ValueOf(retained[Base(u) + "/state"], "cmd-1").empty()) << state.dump();
    }
    // The UPS's input voltage is a reading the table names, with its unit.
    const json ups = Parse(retained["varnex/lab/ups-room1/1/state"]);
    EXPECT_EQ(ups["signals"]["cmd-1"]["name"], "Input voltage A");
    EXPECT_EQ(ups["signals"]["cmd-1"]["unit"], "V");

    // The same picture over HTTP, and a health check that passes.
    std::string body;
    EXPECT_EQ(HttpGet(metricsPort, "/healthz", &body), 200);
    ASSERT_EQ(HttpGet(metricsPort, "/api/units", &body), 200);
    const json api = Parse(body);
    ASSERT_TRUE(api.is_array());
    EXPECT_EQ(api.size(), units.size());
    for (const json& u : api) EXPECT_EQ(u["online"], true) << u.dump();
}

TEST_F(Serve, EveryScrapePassesPromtool) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    varnex::sim::Faults silent;
    silent.silent = true;
    models[1]->SetFaults(2, silent);  // a silent unit on the line
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1") + Line("air", 4, "daikin.ini", "1-2")));
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"air", 1}})) << serve.Log();
    for (int scrape = 0; scrape < 3; ++scrape) {
        std::string body, output;
        ASSERT_EQ(HttpGet(metricsPort, "/metrics", &body), 200);
        const std::string file = dir.Write("scrape.txt", body);
        EXPECT_EQ(RunCommand("promtool check metrics < " + file, &output), 0) << output;
        EXPECT_NE(body.find("varnex_reading_volts{"), std::string::npos);
        EXPECT_NE(body.find("varnex_reading_celsius{"), std::string::npos);
        EXPECT_NE(body.find("varnex_line_exchanges_total{site=\"lab\",collector=\"host-a\",line=\"ups\""), std::string::npos);
        EXPECT_NE(body.find("varnex_line_exchange_duration_seconds_bucket{"), std::string::npos);
        EXPECT_NE(body.find("varnex_unit_up{site=\"lab\",collector=\"host-a\",line=\"air\",table=\"daikin.ini\",address=\"2\"} 0"),
                  std::string::npos);
        EXPECT_EQ(body.find("address=\"2\",signal="), std::string::npos) << "a unit never read well shows no readings";
    }
}

TEST_F(Serve, ASilentUnitGoesOfflineAndBackWhileItsNeighbourKeepsItsPeriod) {
    varnex::sim::DeviceModel* ups = Simulate("upsnxr.ini", 3);
    // The max-age is shorter than the answer window a re-probe of the silent
    // unit holds the line for: the neighbour stays online only because the
    // store does not count that window against it, however slow the machine.
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1-2", "    max_age: 2s\n    max_backoff: 4\n")));
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"ups", 2}})) << serve.Log();

    // The silent unit's re-probes so far: each is one exchange that got nothing.
    auto probes = [&] {
        std::string body;
        HttpGet(metricsPort, "/metrics", &body);
        const std::string key = "varnex_line_exchanges_total{site=\"lab\",collector=\"host-a\",line=\"ups\","
                                "table=\"upsnxr.ini\",code=\"50203\"} ";
        const size_t at = body.find(key);
        return at == std::string::npos ? 0L : std::stol(body.substr(at + key.size()));
    };
    Subscriber live(dir.path(), broker.Port(), "varnex/lab/ups/#");
    ASSERT_TRUE(live.WaitFor([](const std::vector<MqttMessage>& m) { return !m.empty(); }, kWaitMs));
    varnex::sim::Faults silent;
    silent.silent = true;
    ups->SetFaults(2, silent);
    auto last = [](const std::vector<MqttMessage>& all, const std::string& topic) {
        std::string payload;
        for (const MqttMessage& m : all)
            if (m.topic == topic) payload = m.payload;
        return payload;
    };
    ASSERT_TRUE(live.WaitFor([&](const std::vector<MqttMessage>& m) { return last(m, "varnex/lab/ups/2/availability") == "offline"; },
                             kWaitMs));
    // Over a few re-probes, each of which holds the line for an answer window.
    const size_t silentFrom = live.Messages().size();
    const long probesFrom = probes();
    ASSERT_TRUE(WaitUntil([&] { return probes() >= probesFrom + 3; }, 2 * kWaitMs)) << serve.Log();
    const long probed = probes() - probesFrom;
    const std::vector<MqttMessage> during = live.Messages();
    ups->ClearFaults();
    ASSERT_TRUE(live.WaitFor([&](const std::vector<MqttMessage>& m) { return last(m, "varnex/lab/ups/2/availability") == "online"; },
                             kWaitMs));
    for (const MqttMessage& m : live.Messages())
        EXPECT_FALSE(m.topic == "varnex/lab/ups/1/availability" && m.payload != "online") << "the neighbour went offline";

    // Every state of the neighbour while the other unit was silent says it is
    // online, with its readings; and most of its cycles skip the silent unit:
    // backed off, that one is asked once in 2, 3, then 5 cycles.
    long neighbourStates = 0;
    for (size_t i = silentFrom; i < during.size(); ++i) {
        if (during[i].topic != "varnex/lab/ups/1/state") continue;
        ++neighbourStates;
        const json state = Parse(during[i].payload);
        EXPECT_EQ(state["online"], true) << during[i].payload;
        EXPECT_FALSE(ValueOf(during[i].payload, "cmd-1").empty()) << "the neighbour's readings aged: " << during[i].payload;
    }
    EXPECT_GE(neighbourStates, 2 * probed) << "the neighbour's cycles waited on the silent unit (" << probed
                                           << " re-probes)";
}

TEST_F(Serve, TheWillFiresWhenTheCollectorIsKilled) {
    Simulate("daikin.ini", 4);
    StartServe(Config(Line("air", 4, "daikin.ini", "1")));
    ASSERT_TRUE(AllOnline({{"air", 1}})) << serve.Log();
    Subscriber status(dir.path(), broker.Port(), "varnex/lab/host-a/status");
    ASSERT_TRUE(status.WaitFor([](const std::vector<MqttMessage>& m) { return !m.empty() && m.back().payload == "online"; },
                               kWaitMs));
    serve.Signal(SIGKILL);
    EXPECT_TRUE(status.WaitFor([](const std::vector<MqttMessage>& m) { return m.back().payload == "offline"; }, kWaitMs));
    // Retained, so that a subscriber that comes later sees it too.
    Subscriber later(dir.path(), broker.Port(), "varnex/lab/host-a/status");
    EXPECT_TRUE(later.WaitFor(
        [](const std::vector<MqttMessage>& m) { return !m.empty() && m.back().retained && m.back().payload == "offline"; },
        kWaitMs));
}

TEST_F(Serve, SigtermPublishesEveryUnitAndTheCollectorOfflineAndExitsZero) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1-2") + Line("air", 4, "daikin.ini", "1")));
    const std::vector<Unit> units = {{"ups", 1}, {"ups", 2}, {"air", 1}};
    ASSERT_TRUE(AllOnline(units)) << serve.Log();
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(kWaitMs), 0) << serve.Log();
    Subscriber after(dir.path(), broker.Port(), "varnex/#");
    EXPECT_TRUE(after.WaitFor(
        [&](const std::vector<MqttMessage>& all) {
            std::map<std::string, std::string> retained;
            for (const MqttMessage& m : all) retained[m.topic] = m.payload;
            bool ok = retained["varnex/lab/host-a/status"] == "offline";
            for (const Unit& u : units) ok = ok && retained[Base(u) + "/availability"] == "offline";
            return ok;
        },
        kWaitMs));
    // A clean close: the broker sent no will (it logs a client that went away without DISCONNECT).
    std::ifstream log(dir.path() + "/mosquitto.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Client varnex-lab-host-a disconnected."), std::string::npos) << text;
    EXPECT_EQ(text.find("Client varnex-lab-host-a closed its connection"), std::string::npos) << text;
}

TEST_F(Serve, AfterTheBrokerRestartsItHoldsTheSameRetainedPicture) {
    Simulate("upsnxr.ini", 3);
    Simulate("batteryadu.ini", 5);
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1") + Line("battery", 5, "batteryadu.ini", "1-2")));
    const std::vector<Unit> units = {{"ups", 1}, {"battery", 1}, {"battery", 2}};
    std::map<std::string, std::string> before;
    ASSERT_TRUE(AllOnline(units, &before)) << serve.Log();
    broker.Stop();  // it keeps nothing: persistence is off
    ASSERT_TRUE(broker.Start());
    std::map<std::string, std::string> after;
    ASSERT_TRUE(AllOnline(units, &after)) << serve.Log();
    std::set<std::string> topicsBefore, topicsAfter;
    for (const auto& t : before) topicsBefore.insert(t.first);
    for (const auto& t : after) topicsAfter.insert(t.first);
    EXPECT_EQ(topicsBefore, topicsAfter);
    for (const Unit& u : units) EXPECT_EQ(after[Base(u) + "/availability"], "online");
}

TEST_F(Serve, ASetOverMqttReachesTheUnitOnlyWhereEnabled) {
    Simulate("daikin.ini", 4);
    Simulate("daikin.ini", 6);
    Simulate("upsnxr.ini", 3);
    StartServe(Config(Line("air-a", 4, "daikin.ini", "1", "    sets: true\n") + Line("air-b", 6, "daikin.ini", "1") +
                      Line("ups", 3, "upsnxr.ini", "1")));
    ASSERT_TRUE(AllOnline({{"air-a", 1}, {"air-b", 1}, {"ups", 1}})) << serve.Log();
    Subscriber live(dir.path(), broker.Port(), "varnex/lab/#");
    ASSERT_TRUE(live.WaitFor([](const std::vector<MqttMessage>& m) { return !m.empty(); }, kWaitMs));
    auto latest = [&](const std::string& topic) { return live.Latest()[topic]; };
    ASSERT_EQ(ValueOf(latest("varnex/lab/air-a/1/state"), "cmd-1").substr(0, 1), "1") << "the unit runs";

    // "1F" switches the unit off: the next cycle reads its run state as 0.
    ASSERT_TRUE(PublishMessage(broker.Port(), "varnex/lab/air-a/1/set/cmd-9", "1F"));
    ASSERT_TRUE(PublishMessage(broker.Port(), "varnex/lab/air-b/1/set/cmd-9", "1F"));
    ASSERT_TRUE(PublishMessage(broker.Port(), "varnex/lab/air-a/1/set/cmd-77", "1F"));
    ASSERT_TRUE(PublishMessage(broker.Port(), "varnex/lab/ups/1/set/cmd-1", "1"));
    ASSERT_TRUE(live.WaitFor(
        [](const std::vector<MqttMessage>& m) {
            return std::count_if(m.begin(), m.end(), [](const MqttMessage& x) {
                       return x.topic.size() > 7 && x.topic.compare(x.topic.size() - 7, 7, "/result") == 0;
                   }) >= 4;
        },
        kWaitMs));
    const json done = Parse(latest("varnex/lab/air-a/1/set/cmd-9/result"));
    EXPECT_EQ(done["code"], 0) << done.dump();
    EXPECT_EQ(done["value"], "1F");
    const json off = Parse(latest("varnex/lab/air-b/1/set/cmd-9/result"));
    EXPECT_EQ(off["refused"], true) << off.dump();
    EXPECT_NE(off["error"].get<std::string>().find("not enabled"), std::string::npos);
    const json missing = Parse(latest("varnex/lab/air-a/1/set/cmd-77/result"));
    EXPECT_NE(missing["error"].get<std::string>().find("cmd-77 is not in daikin.ini"), std::string::npos) << missing.dump();
    const json noSet = Parse(latest("varnex/lab/ups/1/set/cmd-1/result"));
    EXPECT_EQ(noSet["refused"], true) << noSet.dump();

    EXPECT_TRUE(live.WaitFor([&](const std::vector<MqttMessage>&) {
        return ValueOf(latest("varnex/lab/air-a/1/state"), "cmd-1").substr(0, 1) == "0";
    }, kWaitMs)) << "the set reached the unit";
    // The unit of the line without sets still runs, cycles later.
    const auto count = live.Messages().size();
    ASSERT_TRUE(live.WaitFor([&](const std::vector<MqttMessage>& m) { return m.size() > count + 6; }, kWaitMs));
    EXPECT_EQ(ValueOf(latest("varnex/lab/air-b/1/state"), "cmd-1").substr(0, 1), "1");
}

TEST_F(Serve, DiscoveryPayloadsParseAndAreSentAgainWhenHomeAssistantStarts) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1") + Line("air", 4, "daikin.ini", "1"), "  discovery: true\n"));
    std::map<std::string, std::string> retained;
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"air", 1}}, &retained)) << serve.Log();
    Subscriber ha(dir.path(), broker.Port(), "homeassistant/sensor/#");
    std::map<std::string, std::string> configs;
    ASSERT_TRUE(ha.WaitFor(
        [&](const std::vector<MqttMessage>& all) {
            configs.clear();
            for (const MqttMessage& m : all) configs[m.topic] = m.payload;
            return configs.count("homeassistant/sensor/varnex_lab_ups_1_cmd-1/config") &&
                   configs.count("homeassistant/sensor/varnex_lab_air_1_cmd-2/config");
        },
        kWaitMs));
    for (const auto& c : configs) {
        const json j = Parse(c.second);
        ASSERT_FALSE(j.is_discarded()) << c.first << ": " << c.second;
        const std::string state = j["state_topic"];
        EXPECT_TRUE(retained.count(state)) << "a state topic the collector publishes: " << state;
        const std::string tmpl = j["value_template"];
        const size_t at = tmpl.find("signals['");
        ASSERT_NE(at, std::string::npos) << tmpl;
        const std::string signal = tmpl.substr(at + 9, tmpl.find('\'', at + 9) - at - 9);
        EXPECT_FALSE(ValueOf(retained[state], signal).empty()) << "the template points at a value: " << tmpl;
        EXPECT_EQ(j["availability_mode"], "all");
        ASSERT_EQ(j["availability"].size(), 2u);
        EXPECT_EQ(j["availability"][0]["topic"], "varnex/lab/host-a/status");
        EXPECT_GT(j["expire_after"].get<int>(), 0);
        EXPECT_TRUE(j["device"]["identifiers"].is_array());
        EXPECT_TRUE(j.contains("unique_id"));
    }
    const json volts = Parse(configs["homeassistant/sensor/varnex_lab_ups_1_cmd-1/config"]);
    EXPECT_EQ(volts["unit_of_measurement"], "V");
    EXPECT_EQ(volts["device_class"], "voltage");

    const size_t seen = ha.Messages().size();
    ASSERT_TRUE(PublishMessage(broker.Port(), "homeassistant/status", "online"));
    EXPECT_TRUE(ha.WaitFor([&](const std::vector<MqttMessage>& m) { return m.size() >= seen + configs.size(); }, kWaitMs));
}

TEST_F(Serve, SighupRestartsOnlyTheLinesThatChanged) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    Simulate("batteryadu.ini", 5);
    const std::string kept = Line("ups", 3, "upsnxr.ini", "1");
    StartServe(Config(kept + Line("air", 4, "daikin.ini", "1")));
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"air", 1}})) << serve.Log();
    auto exchanges = [&](const std::string& line) {
        std::string body;
        HttpGet(metricsPort, "/metrics", &body);
        const std::string key = "varnex_line_exchanges_total{site=\"lab\",collector=\"host-a\",line=\"" + line + "\"";
        const size_t at = body.find(key);
        if (at == std::string::npos) return -1L;
        const size_t end = body.find('\n', at);
        return std::stol(body.substr(body.rfind(' ', end) + 1, end));
    };
    ASSERT_TRUE(WaitUntil([&] { return exchanges("ups") > 10; }, kWaitMs));
    const long upsBefore = exchanges("ups");

    // "air" goes, "battery" comes, "ups" stays as it was.
    WriteConfig(Config(kept + Line("battery", 5, "batteryadu.ini", "1")));
    serve.Signal(SIGHUP);
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"battery", 1}})) << serve.Log();
    EXPECT_GE(exchanges("ups"), upsBefore) << "the kept line was not restarted (its counters go on)";
    Subscriber after(dir.path(), broker.Port(), "varnex/lab/air/1/#");
    EXPECT_TRUE(after.WaitFor(
        [](const std::vector<MqttMessage>& all) {
            for (const MqttMessage& m : all)
                if (m.topic == "varnex/lab/air/1/availability" && m.payload == "offline") return true;
            return false;
        },
        kWaitMs))
        << "the removed line's unit is published offline";

    // A file that does not read is refused; the running set stays.
    WriteConfig("site: lab\nlines: [\n");
    serve.Signal(SIGHUP);
    ASSERT_TRUE(WaitUntil([&] { return serve.Log().find("was not read again") != std::string::npos; }, kWaitMs));
    EXPECT_NE(serve.Log().find("serve.yaml:"), std::string::npos) << "the mistake's place is logged";
    std::string body;
    EXPECT_EQ(HttpGet(metricsPort, "/healthz", &body), 200);
    const long upsLater = exchanges("ups");
    EXPECT_TRUE(WaitUntil([&] { return exchanges("ups") > upsLater + 5; }, kWaitMs)) << "still polling";
    EXPECT_TRUE(serve.Running());
}

TEST_F(Serve, APrometheusServerScrapesEveryUnit) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1-2") + Line("air", 4, "daikin.ini", "1")));
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"ups", 2}, {"air", 1}})) << serve.Log();
    const int port = FreePort();
    dir.Write("prometheus.yml", "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: varnex\n"
                                "    static_configs:\n      - targets: ['127.0.0.1:" + std::to_string(metricsPort) + "']\n");
    Process prometheus;
    ASSERT_TRUE(prometheus.Start({"prometheus", "--config.file=" + dir.path() + "/prometheus.yml",
                                  "--storage.tsdb.path=" + dir.path() + "/tsdb",
                                  "--web.listen-address=127.0.0.1:" + std::to_string(port)},
                                 dir.path() + "/prometheus.log"));
    ASSERT_TRUE(WaitForPort(port, kWaitMs)) << prometheus.Log();
    std::set<std::string> seen;
    const bool all = WaitUntil(
        [&] {
            std::string body;
            if (HttpGet(port, "/api/v1/query?query=varnex_unit_up", &body) != 200) return false;
            const json j = Parse(body);
            if (j.is_discarded() || j["status"] != "success") return false;
            seen.clear();
            for (const json& r : j["data"]["result"])
                if (r["value"][1] == "1")
                    seen.insert(r["metric"]["line"].get<std::string>() + "/" + r["metric"]["address"].get<std::string>());
            return seen.size() == 3;
        },
        60000);
    EXPECT_TRUE(all) << "units up in Prometheus: " << seen.size() << "\n" << prometheus.Log();
    prometheus.Stop();
}

TEST_F(Serve, CheckPrintsThePlanOrEveryMistakeWithItsPlace) {
    std::string output;
    const std::string good = WriteConfig(Config(Line("ups", 3, "upsnxr.ini", "1-2") + Line("air", 4, "daikin.ini", "1")));
    ASSERT_EQ(RunCommand(std::string(VARNEX_CLI) + " serve --check --config " + good, &output), 0) << output;
    EXPECT_NE(output.find("line ups: port 3, upsnxr.ini"), std::string::npos) << output;
    EXPECT_NE(output.find("2 lines, 3 units"), std::string::npos) << output;
    EXPECT_NE(output.find("metrics: http://127.0.0.1:"), std::string::npos) << output;
    const std::string bad = dir.Write("bad.yaml", "site: lab\nlines:\n  - name: ups\n    port: 3\n    table: upsnxr.ini\n"
                                                  "    addresses: 1-40\n");
    EXPECT_EQ(RunCommand(std::string(VARNEX_CLI) + " serve --check --config " + bad, &output), 2);
    EXPECT_NE(output.find("bad.yaml:6:16: address 21 is outside the range of upsnxr.ini"), std::string::npos) << output;
    // The shipped example checks as it is documented.
    EXPECT_EQ(RunCommand(std::string(VARNEX_CLI) + " serve --check --config " + VARNEX_SOURCE_DIR +
                             "/config/serve.example.yaml", &output), 0) << output;
    // Without --check, a bad file starts nothing either.
    EXPECT_EQ(RunCommand(std::string(VARNEX_CLI) + " serve --config " + bad, &output), 2);
}

TEST_F(Serve, NetworkLinesThroughADeviceServerPublishTheirUnits) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    Ser2net deviceServer;
    deviceServer.Serve(servers[0]->TerminalPath(), Ser2net::kRaw);
    deviceServer.Serve(servers[1]->TerminalPath(), Ser2net::kRfc2217);
    ASSERT_TRUE(deviceServer.Start()) << deviceServer.Error();
    // Only the device server reaches the terminals: a line that fell back to
    // a local port would find nothing.
    for (auto& s : servers) std::remove(s->LinkPath().c_str());
    StartServe(Config(LineAt("ups", deviceServer.Url(0), "upsnxr.ini", "1-2") +
                      LineAt("air", deviceServer.Url(1), "daikin.ini", "1") + Line("battery", 5, "batteryadu.ini", "1")));
    std::map<std::string, std::string> retained;
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"ups", 2}, {"air", 1}}, &retained)) << serve.Log();
    EXPECT_NEAR(std::stod(ValueOf(retained["varnex/lab/ups/1/state"], "cmd-1")), 220.5, 1.5);
    EXPECT_EQ(ValueOf(retained["varnex/lab/air/1/state"], "cmd-1").substr(0, 1), "1") << "the unit runs";

    std::string body;
    ASSERT_EQ(HttpGet(metricsPort, "/api/units", &body), 200);
    const json api = Parse(body);
    ASSERT_TRUE(api.is_array()) << body;
    std::map<std::string, bool> online;
    for (const json& u : api) online[u["line"].get<std::string>() + "-" + std::to_string(u["address"].get<int>())] = u["online"];
    EXPECT_TRUE(online["ups-1"] && online["ups-2"] && online["air-1"]) << body;
    EXPECT_FALSE(online["battery-1"]) << "a numbered port with nothing behind it";
    ASSERT_EQ(HttpGet(metricsPort, "/metrics", &body), 200);
    EXPECT_NE(body.find("varnex_line_open{site=\"lab\",collector=\"host-a\",line=\"air\""), std::string::npos);

    // --check names each line's URL and the number it is opened as.
    std::string output;
    ASSERT_EQ(RunCommand(std::string(VARNEX_CLI) + " serve --check --config " + dir.path() + "/serve.yaml", &output), 0)
        << output;
    EXPECT_NE(output.find("line ups: port " + deviceServer.Url(0) + " (as COM port "), std::string::npos) << output;
}
