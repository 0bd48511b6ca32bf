// `varnex serve` as an admin runs it: the built command against simulated
// units on pseudo-terminals, publishing to a mosquitto broker and scraped by
// Prometheus, each started by the test on loopback ports of its own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "service/ServeRig.h"
#include "service/Templates.h"
#include "service/UnitStore.h"
#include "sim/Models.h"
#include "sim/models/AirUnitModel.h"
#include "sim/models/EmersonCmModel.h"
#include "sim/LinePacing.h"
#include "sim/PtyServer.h"
#include "support/Ser2net.h"
#include "support/TempDir.h"

using namespace varnex::test;
using nlohmann::json;

namespace {

constexpr int kWaitMs = 30000;  // generous: every wait ends as soon as its event came

// A line's name and one address on it. Tests list the units they expect as such pairs and loop
// over them, and Base() turns a pair into its topic prefix.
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
    // Picked once for each test, so a config written again for a reload keeps the address that
    // HttpGet and the scrapes use.
    int metricsPort = FreePort();

    void SetUp() override {
        // Written for its directory: Com() is where the simulated ports are placed and where the
        // collector is told to look for them.
        dir.Write("com/.keep", "");
        ASSERT_TRUE(broker.Start()) << "mosquitto did not start";
    }
    void TearDown() override {
        // The collector stops first, while its units and its broker are still there, so the
        // teardown itself does not look like an outage to it. The log is printed last and so
        // includes what it wrote while stopping.
        serve.Stop();
        for (auto& s : servers) s->Stop();
        broker.Stop();
        if (HasFailure()) std::cerr << "--- collector log ---\n" << serve.Log();
    }
    std::string Com() const { return dir.path() + "/com"; }

    varnex::sim::DeviceModel* Simulate(const std::string& table, int port,
                                       const varnex::sim::LinePacing& pacing = varnex::sim::LinePacing{}) {
        models.push_back(varnex::sim::CreateModel(table));
        EXPECT_TRUE(models.back() != nullptr) << table;
        servers.push_back(std::make_unique<varnex::sim::PtyServer>(*models.back(), Com(), port, pacing));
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
    // `mqttPort`: where the collector finds its broker (0: the broker's own port).
    std::string Config(const std::string& lines, const std::string& mqttExtra = "", const std::string& metricsExtra = "",
                       const std::string& host = VARNEX_SOURCE_DIR, int mqttPort = 0) const {
        return "site: lab\ncollector: host-a\nhost: " + host + "\nlines:\n" + lines +
               "mqtt:\n  host: 127.0.0.1\n  port: " + std::to_string(mqttPort != 0 ? mqttPort : broker.Port()) +
               "\n  keepalive: 5s\n" + mqttExtra +
               "metrics:\n  listen: 127.0.0.1:" + std::to_string(metricsPort) + "\n" + metricsExtra;
    }
    std::string WriteConfig(const std::string& text) { return dir.Write("serve.yaml", text); }
    // `env`: variables for the collector beside its port folder.
    void StartServe(const std::string& text, std::map<std::string, std::string> env = {}) {
        const std::string path = WriteConfig(text);
        env["VARNEX_COM_DIR"] = Com();
        ASSERT_TRUE(serve.Start({VARNEX_CLI, "serve", "--config", path}, dir.path() + "/serve.log", env));
        ASSERT_TRUE(WaitForPort(metricsPort, kWaitMs)) << serve.Log();
    }

    // For example, line "ups" and address 2 give "varnex/lab/ups/2", to which the tests append
    // "/state" or "/availability".
    static std::string Base(const Unit& u) { return "varnex/lab/" + u.line + "/" + std::to_string(u.address); }

    // Waits until the retained picture a fresh subscriber gets shows every
    // unit online with a state (a subscriber that came too early is replaced
    // by a fresh one, whose retained messages tell what the broker holds).
    bool AllOnline(const std::vector<Unit>& units, std::map<std::string, std::string>* picture = nullptr) {
        // Two time limits work together: one subscriber gets 2 seconds, then a new one is tried,
        // until kWaitMs is used up. Units that are not in the list are not looked at, so a test
        // can leave out one it expects to be silent.
        return WaitUntil(
            [&] {
                Subscriber sub(dir.path(), broker.Port(), "varnex/#");
                return sub.WaitFor(
                    [&](const std::vector<MqttMessage>& all) {
                        std::map<std::string, std::string> retained;
                        // A broker sets the retained flag on what it sends from its store to a new
                        // subscription, not on messages it forwards live. A unit that comes online
                        // after this subscriber joined therefore never counts here, and the next
                        // subscriber has to find it.
                        for (const MqttMessage& m : all)
                            if (m.retained) retained[m.topic] = m.payload;
                        // Looking up a missing topic with [] inserts an empty string, which fails
                        // the comparisons below. On success every topic looked up was really
                        // there, so the picture handed out holds no invented entries; the broker
                        // restart test compares its topic names and depends on that.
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

// Bad JSON does not throw here but gives a discarded value, so callers that must tell it apart ask
// is_discarded() first.
json Parse(const std::string& text) { return json::parse(text, nullptr, false); }

// The value of a signal in a state message ("" when it has none).
std::string ValueOf(const std::string& state, const std::string& signal) {
    const json j = Parse(state);
    // The order of these tests is needed: [] on a const json must not be used with a key that is
    // missing, so each level is checked with contains() before it is entered. contains() is false
    // for anything that is not an object, so a bare number or an array also ends in "".
    if (j.is_discarded() || !j.contains("signals") || !j["signals"].contains(signal)) return "";
    const json& s = j["signals"][signal];
    // The value is expected to be a JSON string even for a numeric reading; get<std::string>()
    // throws on any other type, which fails the test.
    return s.contains("value") ? s["value"].get<std::string>() : "";
}

// The lines of a text.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

// Runs three tables on three ports and compares the two views of the same units: the retained MQTT
// messages and the HTTP API. Every table used here has a cmd-1, so one loop can check all the
// units alike.
TEST_F(Serve, RetainedStateForEveryUnitOfSeveralTypes) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    Simulate("batteryadu.ini", 5);
    StartServe(Config(Line("ups-room1", 3, "upsnxr.ini", "1-2") + Line("air", 4, "daikin.ini", "1") +
                      Line("battery", 5, "batteryadu.ini", "1,3")));
    // The address lists expand to five units: "1-2" is a range, while "1,3" names two addresses
    // and leaves out 2. The size check on /api/units below also catches a unit that was polled
    // without being asked for.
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
        EXPECT_NE(body.find("varnex_input_voltage_volts{"), std::string::npos);
        EXPECT_NE(body.find("varnex_return_temperature_celsius{"), std::string::npos);
        EXPECT_NE(body.find("varnex_build_info{"), std::string::npos);
        EXPECT_NE(body.find("varnex_unit_info{"), std::string::npos);
        EXPECT_NE(body.find("varnex_line_exchanges_total{site=\"lab\",collector=\"host-a\",line=\"ups\""), std::string::npos);
        EXPECT_NE(body.find("varnex_line_exchange_duration_seconds_bucket{"), std::string::npos);
        EXPECT_NE(body.find("varnex_unit_up{site=\"lab\",collector=\"host-a\",line=\"air\",table=\"daikin.ini\",address=\"2\"} 0"),
                  std::string::npos);
        EXPECT_EQ(body.find("address=\"2\",kind="), std::string::npos) << "a unit never read well shows no readings";
        EXPECT_EQ(body.find("address=\"2\",signal="), std::string::npos) << "nor codes";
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
    // SIGKILL cannot be caught, so the collector has no chance to publish anything itself. The
    // "offline" that follows can only be the will it left with the broker when it connected.
    serve.Signal(SIGKILL);
    EXPECT_TRUE(status.WaitFor([](const std::vector<MqttMessage>& m) { return m.back().payload == "offline"; }, kWaitMs));
    // Retained, so that a subscriber that comes later sees it too.
    Subscriber later(dir.path(), broker.Port(), "varnex/lab/host-a/status");
    EXPECT_TRUE(later.WaitFor(
        [](const std::vector<MqttMessage>& m) { return !m.empty() && m.back().retained && m.back().payload == "offline"; },
        kWaitMs));
}

// The counterpart of the kill test: on SIGTERM the collector has time to say goodbye itself, for
// its units as well as for its own status.
TEST_F(Serve, SigtermPublishesEveryUnitAndTheCollectorOfflineAndExitsZero) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1-2") + Line("air", 4, "daikin.ini", "1")));
    const std::vector<Unit> units = {{"ups", 1}, {"ups", 2}, {"air", 1}};
    ASSERT_TRUE(AllOnline(units)) << serve.Log();
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(kWaitMs), 0) << serve.Log();
    // Subscribes after the process has ended, so everything received comes from the broker's
    // store. That is why the retained flag need not be checked here.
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
    // The config is not written again, so the running collector tries the port it was given at the
    // start, and the broker has to come back on that one.
    ASSERT_TRUE(broker.Start());
    std::map<std::string, std::string> after;
    // The new broker starts empty and AllOnline counts retained messages alone, so success means
    // that the collector connected again and published its state anew.
    ASSERT_TRUE(AllOnline(units, &after)) << serve.Log();
    std::set<std::string> topicsBefore, topicsAfter;
    for (const auto& t : before) topicsBefore.insert(t.first);
    for (const auto& t : after) topicsAfter.insert(t.first);
    // Topic names are compared, not payloads: a state message carries its time and fresh readings,
    // which differ from one cycle to the next.
    EXPECT_EQ(topicsBefore, topicsAfter);
    for (const Unit& u : units) EXPECT_EQ(after[Base(u) + "/availability"], "online");
}

// A set message of the one-shot form; `expiresIn` seconds from now.
std::string SetBody(const std::string& id, const char* value, double expiresIn = 120) {
    json body = {{"id", id}, {"expires", varnex::service::UnixNow() + expiresIn}};
    if (value != nullptr) body["value"] = value;
    return body.dump();
}

// The results on `topic` by request id, in the order they came, of the messages so far.
std::map<std::string, std::vector<json>> ResultsById(const std::vector<MqttMessage>& messages, const std::string& topic) {
    std::map<std::string, std::vector<json>> results;
    for (const MqttMessage& m : messages) {
        if (m.topic != topic) continue;
        const json j = Parse(m.payload);
        results[j.is_object() && j.contains("id") && j["id"].is_string() ? j["id"].get<std::string>() : ""].push_back(j);
    }
    return results;
}

// A set goes through the checks and the judgement of the unit's reply the
// command makes, and its result says what the unit answered.
TEST_F(Serve, ASetOverMqttIsCheckedAndItsResultSaysWhatTheUnitAnswered) {
    auto* air = static_cast<varnex::sim::AirUnitModel*>(Simulate("daikin.ini", 4));
    Simulate("daikin.ini", 6);
    Simulate("upsnxr.ini", 3);
    auto* cm = static_cast<varnex::sim::EmersonCmModel*>(Simulate("emerson_cm.ini", 7));
    StartServe(Config(Line("air-a", 4, "daikin.ini", "1", "    sets: true\n") + Line("air-b", 6, "daikin.ini", "1") +
                      Line("ups", 3, "upsnxr.ini", "1") + Line("cm", 7, "emerson_cm.ini", "1", "    sets: true\n")));
    ASSERT_TRUE(AllOnline({{"air-a", 1}, {"air-b", 1}, {"ups", 1}, {"cm", 1}})) << serve.Log();
    Subscriber live(dir.path(), broker.Port(), "varnex/lab/#");
    ASSERT_TRUE(live.WaitFor([](const std::vector<MqttMessage>& m) { return !m.empty(); }, kWaitMs));
    auto latest = [&](const std::string& topic) { return live.Latest()[topic]; };
    ASSERT_EQ(ValueOf(latest("varnex/lab/air-a/1/state"), "cmd-1").substr(0, 1), "1") << "the unit runs";
    const int cmTaken = cm->ControlsTaken();

    struct Case {
        std::string topic;  // under varnex/lab/
        std::string id;
        std::string payload;
        std::string result;
        std::string says;  // in "reply" when the set ran, else in "error"
    } cases[] = {
        // "1F" switches the unit off: the next cycles read its run state as 0.
        {"air-a/1/set/cmd-9", "off", SetBody("off", "1F"), "accepted", "RTN 00: carried out"},
        {"air-a/1/set/cmd-9", "bad", SetBody("bad", "ZZ"), "refused", "RTN 06: the data is not valid"},
        {"air-a/1/set/cmd-9", "long", SetBody("long", "ZZZ"), "rejected", "takes 2 characters"},
        {"air-a/1/set/cmd-9", "none", SetBody("none", nullptr), "rejected", "takes 2 characters"},
        {"air-a/1/set/cmd-9", "empty", SetBody("empty", ""), "rejected", "takes 2 characters"},
        {"air-a/1/set/cmd-2", "read-only", SetBody("read-only", "22"), "rejected", "cmd-2 is not a set signal of daikin.ini"},
        {"air-a/1/set/cmd-77", "missing", SetBody("missing", "1F"), "rejected", "cmd-77 is not in "},
        {"air-a/1/set/cmd-9", "late", SetBody("late", "10", -5), "rejected", "its time ran out"},
        {"air-a/1/set/cmd-9", "far", SetBody("far", "10", 100000), "rejected", "ahead of the collector's clock"},
        {"air-a/1/set/cmd-9", "off", SetBody("off", "10"), "rejected", "was taken already"},
        {"air-a/1/set/cmd-9", "", "1F", "rejected", "a set message is a JSON object"},
        {"air-a/1/set/cmd-9", "no-time", json({{"id", "no-time"}, {"value", "10"}}).dump(), "rejected", "\"expires\""},
        {"air-a/2/set/cmd-9", "address", SetBody("address", "10"), "rejected", "polls no unit at address 2"},
        {"air-b/1/set/cmd-9", "off-b", SetBody("off-b", "1F"), "rejected", "sets are not enabled for line air-b"},
        {"ups/1/set/cmd-1", "ups", SetBody("ups", "1"), "rejected", "not enabled"},
        {"cm/1/set/cmd-41", "cm-off", SetBody("cm-off", nullptr), "accepted", "ACK: carried out"},
        {"cm/1/set/cmd-41", "cm-value", SetBody("cm-value", "1"), "rejected", "takes no value; leave the value out"},
    };
    for (const Case& c : cases) ASSERT_TRUE(PublishMessage(broker.Port(), "varnex/lab/" + c.topic, c.payload));
    // Clearing a retained set message is no command: no result, nothing sent.
    std::string output;
    ASSERT_EQ(RunCommand("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.Port()) +
                             " -q 1 -r -n -t varnex/lab/cm/1/set/cmd-41", &output), 0) << output;
    // A last set, whose result comes after every other's (one worker handles them in order).
    ASSERT_TRUE(PublishMessage(broker.Port(), "varnex/lab/air-a/1/set/cmd-9", SetBody("last", "10")));
    ASSERT_TRUE(live.WaitFor([](const std::vector<MqttMessage>& m) {
        return ResultsById(m, "varnex/lab/air-a/1/set/cmd-9/result").count("last") != 0 &&
               ResultsById(m, "varnex/lab/cm/1/set/cmd-41/result").count("cm-off") != 0;
    }, kWaitMs)) << serve.Log();
    // A request id sent again gets a result of its own; a set that was
    // refused at once may be answered before an earlier one of its id that
    // ran on the line, so each case takes the first unclaimed result that says
    // what it expects.
    std::map<std::string, std::set<size_t>> claimed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic + " " + c.payload);
        const std::vector<json> all = ResultsById(live.Messages(), "varnex/lab/" + c.topic + "/result")[c.id];
        ASSERT_FALSE(all.empty()) << "no result";
        const char* field = c.result == "rejected" ? "error" : "reply";
        std::set<size_t>& taken = claimed[c.topic + " " + c.id];
        bool found = false;
        for (size_t i = 0; i < all.size() && !found; ++i) {
            if (taken.count(i) != 0 || all[i]["result"] != c.result) continue;
            if (all[i].value(field, "").find(c.says) == std::string::npos) continue;
            taken.insert(i);
            found = true;
        }
        std::string results;
        for (const json& r : all) results += r.dump() + "\n";
        EXPECT_TRUE(found) << "no " << c.result << " result saying \"" << c.says << "\" among:\n" << results;
    }
    json off;  // the "off" that ran (the other was refused as taken already)
    const std::vector<json> offs = ResultsById(live.Messages(), "varnex/lab/air-a/1/set/cmd-9/result")["off"];
    for (const json& r : offs)
        if (r["result"] == "accepted") off = r;
    ASSERT_FALSE(off.is_null());
    EXPECT_EQ(off["value"], "1F");
    EXPECT_EQ(off["code"], 0);
    EXPECT_EQ(off["sent"], "~20016045E0021FFD20\\r") << "the frame that went on the line";
    const json bad = ResultsById(live.Messages(), "varnex/lab/air-a/1/set/cmd-9/result")["bad"].at(0);
    EXPECT_EQ(bad["received"].get<std::string>().substr(7, 2), "06") << bad.dump();
    EXPECT_EQ(ResultsById(live.Messages(), "varnex/lab/cm/1/set/cmd-41/result").size(), 2u)
        << "the cleared message got no result";
    EXPECT_EQ(cm->ControlsTaken(), cmTaken + 1) << "the unit-off command ran once";
    EXPECT_EQ(air->Units().CommandsTaken(1), 2) << "the two good sets, nothing else";

    EXPECT_TRUE(live.WaitFor([&](const std::vector<MqttMessage>&) {
        return ValueOf(latest("varnex/lab/air-a/1/state"), "cmd-1").substr(0, 1) == "1";
    }, kWaitMs)) << "the last set (on) reached the unit";
    // The unit of the line without sets still runs, cycles later.
    const auto count = live.Messages().size();
    ASSERT_TRUE(live.WaitFor([&](const std::vector<MqttMessage>& m) { return m.size() > count + 6; }, kWaitMs));
    EXPECT_EQ(ValueOf(latest("varnex/lab/air-b/1/state"), "cmd-1").substr(0, 1), "1");
}

// Brokers clear the retain flag of a message they forward to a live
// subscriber: a retained set published while the collector runs runs then,
// once; handed again at the collector's next start it is refused.
TEST_F(Serve, ARetainedSetRunsOnceAndIsRefusedAtTheNextStart) {
    auto* air = static_cast<varnex::sim::AirUnitModel*>(Simulate("daikin.ini", 4));
    const std::string config = Config(Line("air", 4, "daikin.ini", "1", "    sets: true\n"));
    StartServe(config);
    ASSERT_TRUE(AllOnline({{"air", 1}})) << serve.Log();
    Subscriber live(dir.path(), broker.Port(), "varnex/lab/air/1/set/#");
    const std::string topic = "varnex/lab/air/1/set/cmd-9";
    auto results = [&] {
        std::vector<json> kept;
        for (const MqttMessage& m : live.Messages())
            if (m.topic == topic + "/result") kept.push_back(Parse(m.payload));
        return kept;
    };
    ASSERT_TRUE(PublishMessage(broker.Port(), topic, SetBody("kept", "1F"), true));
    ASSERT_TRUE(WaitUntil([&] { return results().size() == 1; }, kWaitMs)) << serve.Log();
    EXPECT_EQ(results()[0]["result"], "accepted") << results()[0].dump();
    EXPECT_EQ(results()[0]["id"], "kept");
    EXPECT_EQ(air->Units().CommandsTaken(1), 1);

    serve.Stop();
    StartServe(config);
    ASSERT_TRUE(WaitUntil([&] { return results().size() == 2; }, kWaitMs)) << serve.Log();
    EXPECT_EQ(results()[1]["result"], "rejected") << results()[1].dump();
    EXPECT_NE(results()[1]["error"].get<std::string>().find("retained"), std::string::npos);
    EXPECT_EQ(air->Units().CommandsTaken(1), 1) << "the retained set did not run again";
}

// The MQTT output takes sets for the lines polled now, not the ones it started with.
TEST_F(Serve, ASetReachesALineAddedBySighup) {
    Simulate("upsnxr.ini", 3);
    auto* air = static_cast<varnex::sim::AirUnitModel*>(Simulate("daikin.ini", 4));
    const std::string ups = Line("ups", 3, "upsnxr.ini", "1");
    StartServe(Config(ups));
    ASSERT_TRUE(AllOnline({{"ups", 1}})) << serve.Log();
    WriteConfig(Config(ups + Line("air", 4, "daikin.ini", "1", "    sets: true\n")));
    serve.Signal(SIGHUP);
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"air", 1}})) << serve.Log();
    Subscriber live(dir.path(), broker.Port(), "varnex/lab/air/1/set/#");
    ASSERT_TRUE(PublishMessage(broker.Port(), "varnex/lab/air/1/set/cmd-9", SetBody("new-line", "1F")));
    ASSERT_TRUE(live.WaitFor([](const std::vector<MqttMessage>& m) {
        return ResultsById(m, "varnex/lab/air/1/set/cmd-9/result").count("new-line") != 0;
    }, kWaitMs)) << serve.Log();
    const json r = ResultsById(live.Messages(), "varnex/lab/air/1/set/cmd-9/result")["new-line"].at(0);
    EXPECT_EQ(r["result"], "accepted") << r.dump();
    EXPECT_EQ(air->Units().CommandsTaken(1), 1);
}

// Thousands of sets in a second: the line keeps its cycle (a few sets at
// most between two states of a unit), its queue refuses what it cannot hold,
// every set gets one result, and a reload or SIGTERM drops what waits.
TEST_F(Serve, AFloodOfSetsKeepsTheCycleAndLetsReloadAndStopThrough) {
    // Paced: a set's exchange costs its wire time, whatever the machine's speed.
    varnex::sim::LinePacing pacing;
    pacing.baudRate = 9600;
    pacing.turnaroundMs = 20;
    auto* air = static_cast<varnex::sim::AirUnitModel*>(Simulate("daikin.ini", 4, pacing));
    // A period a little over the cycle's wire time, so that sets also run while the line waits.
    std::string line = Line("air", 4, "daikin.ini", "1-3", "    max_age: 20s\n    sets: true\n");
    line.replace(line.find("200ms"), 5, "600ms");
    StartServe(Config(line));
    ASSERT_TRUE(AllOnline({{"air", 1}, {"air", 2}, {"air", 3}})) << serve.Log();
    Subscriber live(dir.path(), broker.Port(), "varnex/lab/air/#");
    ASSERT_TRUE(live.WaitFor([](const std::vector<MqttMessage>& m) { return !m.empty(); }, kWaitMs));
    const std::string topic = "varnex/lab/air/1/set/cmd-9";
    // `count` set messages at once, ids <prefix><n>, published as fast as the client goes.
    auto flood = [&](const std::string& prefix, int count, bool good) {
        std::string lines;
        for (int n = 0; n < count; ++n)
            lines += SetBody(prefix + std::to_string(n), good ? (n % 2 ? "22" : "23") : (n % 2 ? "22" : "ZZ"), 300) + "\n";
        const std::string file = dir.Write(prefix + "flood.txt", lines);
        std::string output;
        return RunCommand("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.Port()) + " -q 0 -t " + topic +
                              " -l < " + file, &output) == 0;
    };
    // The results of the flood `prefix`, by id.
    auto results = [&](const std::string& prefix) {
        std::map<std::string, std::vector<json>> mine;
        for (auto& r : ResultsById(live.Messages(), topic + "/result"))
            if (r.first.compare(0, prefix.size(), prefix) == 0) mine[r.first] = r.second;
        return mine;
    };
    auto count = [](const std::map<std::string, std::vector<json>>& all, const std::string& result,
                    const std::string& says) {
        int n = 0;
        for (const auto& r : all)
            for (const json& j : r.second)
                if (j["result"] == result && j.value("error", "").find(says) != std::string::npos) ++n;
        return n;
    };
    constexpr int kFlood = 2000;
    const size_t before = live.Messages().size();
    ASSERT_TRUE(flood("f", kFlood, false));
    ASSERT_TRUE(WaitUntil([&] { return results("f").size() == kFlood; }, 4 * kWaitMs)) << results("f").size();
    const auto all = results("f");
    for (const auto& r : all) EXPECT_EQ(r.second.size(), 1u) << r.first << " has one result";
    EXPECT_GT(count(all, "rejected", "sets waiting already"), 0) << "the queue refused what it could not hold";

    // Between two states of a unit, fewer sets ran than the queue holds: the
    // cycle went on beside the flood, and no unit went offline.
    const std::vector<MqttMessage> messages = live.Messages();
    std::map<std::string, int> ranSince, states;
    int ran = 0, most = 0;
    for (size_t k = before; k < messages.size(); ++k) {
        const MqttMessage& m = messages[k];
        EXPECT_FALSE(m.topic.size() > 13 && m.topic.compare(m.topic.size() - 13, 13, "/availability") == 0 &&
                     m.payload == "offline") << m.topic;
        if (m.topic == topic + "/result") {
            const json j = Parse(m.payload);
            if (j["result"] != "rejected") {
                ++ran;
                for (auto& unit : ranSince) most = std::max(most, ++unit.second);
            }
        } else if (m.topic.size() > 6 && m.topic.compare(m.topic.size() - 6, 6, "/state") == 0) {
            ++states[m.topic];
            ranSince[m.topic] = 0;
        }
    }
    EXPECT_GT(ran, 0);
    EXPECT_LT(most, 16) << ran << " sets ran";
    for (const char* unit : {"varnex/lab/air/1/state", "varnex/lab/air/2/state", "varnex/lab/air/3/state"})
        EXPECT_GT(states[unit], 2) << unit << " kept publishing while the sets ran";

    // Slow sets from here (each waits for a slow reply), so that the queue is full when the signal comes.
    varnex::sim::Faults slow;
    slow.delayMs = 400;
    air->SetFaults(1, slow);
    ASSERT_TRUE(flood("h", 100, true));
    ASSERT_TRUE(WaitUntil([&] { return results("h").size() >= 100 - 16; }, kWaitMs));
    serve.Signal(SIGHUP);
    ASSERT_TRUE(WaitUntil([&] { return results("h").size() == 100; }, kWaitMs)) << serve.Log();
    EXPECT_GT(count(results("h"), "dropped", "the config was read again"), 0) << serve.Log();

    ASSERT_TRUE(flood("t", 100, true));
    ASSERT_TRUE(WaitUntil([&] { return results("t").size() >= 100 - 16; }, kWaitMs));
    const int takenAtSignal = air->Units().CommandsTaken(1);
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(kWaitMs), 0) << serve.Log();
    // The set in hand ends; at most one more began before the signal was taken.
    EXPECT_LE(air->Units().CommandsTaken(1) - takenAtSignal, 2);
    ASSERT_TRUE(WaitUntil([&] { return results("t").size() == 100; }, kWaitMs)) << "every set got a result";
    EXPECT_GT(count(results("t"), "dropped", "stopped before the set ran"), 0);
}

// The configs as Home Assistant reads them: each parses, points at a state
// the collector publishes, and its value template, rendered by Jinja2 against
// that state, gives a number for a sensor with a unit and ON or OFF for a
// binary sensor; the set number's command, rendered and sent as Home
// Assistant sends it, is carried out by the unit. All again when Home
// Assistant says it started.
TEST_F(Serve, DiscoveryConfigsRenderAgainstTheStateAndTheirSetsRun) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1") + Line("air", 4, "daikin.ini", "1", "    sets: true\n"),
                      "  discovery: true\n"));
    std::map<std::string, std::string> retained;
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"air", 1}}, &retained)) << serve.Log();
    Subscriber ha(dir.path(), broker.Port(), "homeassistant/#");
    std::map<std::string, std::string> configs;
    const std::string volts = "homeassistant/sensor/varnex_lab_ups_1_input__dvoltage_phase_L1/config";
    const std::string setPoint = "homeassistant/number/varnex_lab_air_1_cmd-9_number/config";
    ASSERT_TRUE(ha.WaitFor(
        [&](const std::vector<MqttMessage>& all) {
            configs.clear();
            for (const MqttMessage& m : all)
                if (!m.payload.empty()) configs[m.topic] = m.payload;
            return configs.count(volts) && configs.count(setPoint);
        },
        kWaitMs));
    json cases = json::array();
    std::vector<std::pair<std::string, json>> rendered;  // topic, config
    for (const auto& c : configs) {
        const json j = Parse(c.second);
        ASSERT_FALSE(j.is_discarded()) << c.first << ": " << c.second;
        EXPECT_EQ(j["availability_mode"], "all");
        ASSERT_EQ(j["availability"].size(), 2u);
        EXPECT_EQ(j["availability"][0]["topic"], "varnex/lab/host-a/status");
        EXPECT_TRUE(j["device"]["identifiers"].is_array());
        if (!j.contains("state_topic")) continue;
        const std::string state = j["state_topic"];
        ASSERT_TRUE(retained.count(state)) << "a state topic the collector publishes: " << state;
        EXPECT_GT(j["expire_after"].get<int>(), 0);
        cases.push_back({{"template", j["value_template"]},
                         {"variables", {{"value", retained[state]}, {"value_json", Parse(retained[state])}}}});
        rendered.push_back({c.first, j});
    }
    const json out = varnex::test::RenderTemplates(cases, dir.path());
    ASSERT_TRUE(out.is_array()) << "python3 with jinja2 renders the templates";
    for (size_t i = 0; i < rendered.size(); ++i) {
        const json& j = rendered[i].second;
        SCOPED_TRACE(rendered[i].first);
        ASSERT_TRUE(out[i]["ok"]) << j["value_template"] << ": " << out[i]["error"];
        const std::string text = out[i]["text"];
        if (rendered[i].first.find("/binary_sensor/") != std::string::npos) {
            EXPECT_TRUE(text == "ON" || text == "OFF") << text;
        } else if (j.contains("unit_of_measurement")) {
            EXPECT_NO_THROW(std::stod(text)) << "a number: " << text;
        }
    }
    const json v = Parse(configs[volts]);
    EXPECT_EQ(v["unit_of_measurement"], "V");
    EXPECT_EQ(v["device_class"], "voltage");

    // The set point, as Home Assistant sends it.
    const json number = Parse(configs[setPoint]);
    const json command = varnex::test::RenderTemplates(
        json::array({{{"template", number["command_template"]}, {"variables", {{"value", 24.0}}}}}), dir.path());
    ASSERT_TRUE(command.is_array() && command[0]["ok"]) << command;
    const std::string topic = number["command_topic"];
    // The result is not retained: the subscriber must be in place before the
    // set goes out, which its first message (the unit's retained state) shows.
    Subscriber results(dir.path(), broker.Port(), topic.substr(0, topic.rfind("/set/")) + "/#");
    ASSERT_TRUE(results.WaitFor([](const std::vector<MqttMessage>& all) { return !all.empty(); }, kWaitMs));
    ASSERT_TRUE(PublishMessage(broker.Port(), topic, command[0]["text"]));
    ASSERT_TRUE(results.WaitFor(
        [&](const std::vector<MqttMessage>& all) {
            for (const MqttMessage& m : all)
                if (m.topic == topic + "/result" && Parse(m.payload).value("result", "") == "accepted") return true;
            return false;
        },
        kWaitMs))
        << serve.Log();

    const size_t seen = ha.Messages().size();
    ASSERT_TRUE(PublishMessage(broker.Port(), "homeassistant/status", "online"));
    EXPECT_TRUE(ha.WaitFor([&](const std::vector<MqttMessage>& m) { return m.size() >= seen + configs.size(); }, kWaitMs));
}

TEST_F(Serve, SighupRestartsOnlyTheLinesThatChanged) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    // Simulated from the start although the first config does not name it, so that port 5 already
    // answers when the reload adds its line.
    Simulate("batteryadu.ini", 5);
    // The same string goes into both configs, so this entry cannot differ between them and the
    // reload has no reason to touch the line.
    const std::string kept = Line("ups", 3, "upsnxr.ini", "1");
    StartServe(Config(kept + Line("air", 4, "daikin.ini", "1")));
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"air", 1}})) << serve.Log();
    // Reads a line's exchange counter from the metrics text. The key stops before the closing
    // brace because further labels may follow. The value stands after the last space of that text
    // line, so a line ending in "} 42" gives 42, and stol stops at the newline. A line that is not
    // listed gives -1, which keeps the waits polling.
    auto exchanges = [&](const std::string& line) {
        std::string body;
        HttpGet(metricsPort, "/metrics", &body);
        const std::string key = "varnex_line_exchanges_total{site=\"lab\",collector=\"host-a\",line=\"" + line + "\"";
        const size_t at = body.find(key);
        if (at == std::string::npos) return -1L;
        const size_t end = body.find('\n', at);
        return std::stol(body.substr(body.rfind(' ', end) + 1, end));
    };
    // Lets the counter pass ten before the reload, so that one beginning again at zero can show up
    // as a smaller number afterwards.
    ASSERT_TRUE(WaitUntil([&] { return exchanges("ups") > 10; }, kWaitMs));
    const long upsBefore = exchanges("ups");

    // "air" goes, "battery" comes, "ups" stays as it was.
    WriteConfig(Config(kept + Line("battery", 5, "batteryadu.ini", "1")));
    serve.Signal(SIGHUP);
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"battery", 1}})) << serve.Log();
    EXPECT_GE(exchanges("ups"), upsBefore) << "the kept line was not restarted (its counters go on)";
    // The message was retained, so a subscriber that comes after the reload still finds it.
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
    // The health check alone would not show that units are still being read; more than five
    // further exchanges do.
    EXPECT_TRUE(WaitUntil([&] { return exchanges("ups") > upsLater + 5; }, kWaitMs)) << "still polling";
    EXPECT_TRUE(serve.Running());
}

TEST_F(Serve, APrometheusServerScrapesEveryUnit) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1-2") + Line("air", 4, "daikin.ini", "1")));
    ASSERT_TRUE(AllOnline({{"ups", 1}, {"ups", 2}, {"air", 1}})) << serve.Log();
    PrometheusServer prometheus(dir.path(), metricsPort);
    ASSERT_TRUE(prometheus.Start()) << prometheus.Log();
    std::set<std::string> seen;
    const bool all = WaitUntil(
        [&] {
            std::string body;
            if (prometheus.Query("varnex_unit_up", &body) != 200) return false;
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

// Needs no simulated units, as --check does not poll. The exit code tells the cases apart: 0 for a
// config that can be used, 2 for one with mistakes.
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
    // Address 1's input: 219.5 V, wandering by 0.4 % from poll to poll.
    EXPECT_NEAR(std::stod(ValueOf(retained["varnex/lab/ups/1/state"], "cmd-1")), 219.5, 1.0);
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

    // --check names each line by the URL it is opened by, with no COM number beside it.
    std::string output;
    ASSERT_EQ(RunCommand(std::string(VARNEX_CLI) + " serve --check --config " + dir.path() + "/serve.yaml", &output), 0)
        << output;
    EXPECT_NE(output.find("line ups: port " + deviceServer.Url(0) + ", upsnxr.ini"), std::string::npos) << output;
}

namespace {

// A state message's "time" as a clock reading (epoch when it has none).
std::chrono::system_clock::time_point TimeOf(const std::string& state) {
    const json j = Parse(state);
    if (j.is_discarded() || !j["time"].is_string()) return {};
    std::tm utc{};
    int ms = 0;
    if (std::sscanf(j["time"].get<std::string>().c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &ms) < 6)
        return {};
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(ms);
}

// The number before " attempt(s)" in a health check's body, 0 without one.
int AttemptsIn(const std::string& body) {
    const size_t at = body.find(" attempt(s)");
    if (at == std::string::npos) return 0;
    size_t from = at;
    while (from > 0 && std::isdigit(static_cast<unsigned char>(body[from - 1]))) --from;
    return from == at ? 0 : std::stoi(body.substr(from, at - from));
}

}  // namespace

TEST_F(Serve, ABrokerThatStartsAfterTheCollectorIsConnectedAndTheHealthCheckSaysSoUntilThen) {
    broker.Stop();  // the collector starts first, as on a boot where the broker is late
    Simulate("upsnxr.ini", 3);
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1")));
    std::string body;
    // A few attempts go by, refused, and the health check names the output that is down.
    ASSERT_TRUE(WaitUntil([&] { return HttpGet(metricsPort, "/healthz", &body) == 503 && AttemptsIn(body) >= 3; },
                          kWaitMs))
        << body << serve.Log();
    EXPECT_NE(body.find("mqtt: not connected to 127.0.0.1:" + std::to_string(broker.Port())), std::string::npos) << body;
    EXPECT_NE(serve.Log().find("not reached"), std::string::npos) << "the first failure is logged";

    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(AllOnline({{"ups", 1}})) << "the broker came and the collector connected";
    EXPECT_TRUE(WaitUntil([&] { return HttpGet(metricsPort, "/healthz", &body) == 200; }, kWaitMs)) << body;
    EXPECT_EQ(body, "ok\n");
    EXPECT_NE(serve.Log().find("mqtt: connected to 127.0.0.1:"), std::string::npos) << serve.Log();
}

TEST_F(Serve, AfterAnOutageTheBrokerGetsTheCurrentPictureAndNoStatesOfTheOutage) {
    Simulate("upsnxr.ini", 3);
    Simulate("daikin.ini", 4);
    // The collector reaches the broker through a relay that the test cuts; the
    // subscriber stays connected to the broker and sees all it is sent.
    Relay relay(broker.Port());
    ASSERT_TRUE(relay.Start());
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1-2") + Line("air", 4, "daikin.ini", "1"), "", "",
                      VARNEX_SOURCE_DIR, relay.Port()));
    const std::vector<Unit> units = {{"ups", 1}, {"ups", 2}, {"air", 1}};
    ASSERT_TRUE(AllOnline(units)) << serve.Log();
    Subscriber live(dir.path(), broker.Port(), "varnex/lab/#");
    ASSERT_TRUE(live.WaitFor([](const std::vector<MqttMessage>& m) { return !m.empty(); }, kWaitMs));

    relay.Cut();
    const auto cutAt = std::chrono::system_clock::now();
    std::string body;
    EXPECT_TRUE(WaitUntil([&] { return HttpGet(metricsPort, "/healthz", &body) == 503; }, kWaitMs)) << body;
    // Many cycles of every unit (period 200 ms) while the broker is out of reach.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (HttpGet(metricsPort, "/api/units", &body) != 200) return false;
            const json j = Parse(body);
            if (!j.is_array() || j.size() != units.size()) return false;
            for (const json& u : j)
                if (TimeOf(u.dump()) < cutAt + std::chrono::seconds(6)) return false;
            return true;
        },
        kWaitMs))
        << "the lines poll on: " << body;

    const size_t from = live.Messages().size();
    const auto restoredAt = std::chrono::system_clock::now();
    ASSERT_TRUE(relay.Restore());
    ASSERT_TRUE(live.WaitFor(
        [&](const std::vector<MqttMessage>& all) {
            std::set<std::string> fresh;
            for (size_t i = from; i < all.size(); ++i)
                if (all[i].topic.size() > 6 && all[i].topic.compare(all[i].topic.size() - 6, 6, "/state") == 0)
                    fresh.insert(all[i].topic);
            return fresh.size() == units.size() && all.back().topic == "varnex/lab/ups/1/state" &&
                   std::count_if(all.begin() + static_cast<long>(from), all.end(), [](const MqttMessage& m) {
                       return m.topic == "varnex/lab/ups/1/state";
                   }) >= 5;
        },
        kWaitMs))
        << serve.Log();
    // What the broker got after the return: the current state of each unit
    // (a cycle old at most), never a state from the outage's early seconds.
    int stale = 0;
    const std::vector<MqttMessage> all = live.Messages();
    for (size_t i = from; i < all.size(); ++i) {
        const MqttMessage& m = all[i];
        if (m.topic.size() > 6 && m.topic.compare(m.topic.size() - 6, 6, "/state") == 0 &&
            TimeOf(m.payload) < restoredAt - std::chrono::seconds(3))
            ++stale;
        EXPECT_FALSE(m.topic.find("/availability") != std::string::npos && m.payload != "online") << m.topic;
    }
    EXPECT_EQ(stale, 0) << "states of the outage sent after it";
    EXPECT_TRUE(WaitUntil([&] { return HttpGet(metricsPort, "/healthz", &body) == 200; }, kWaitMs)) << body;
}

TEST_F(Serve, AReloadWhoseMetricsCannotListenLeavesMqttRunningAndTheMetricsAreTriedAgain) {
    Simulate("upsnxr.ini", 3);
    const std::string lines = Line("ups", 3, "upsnxr.ini", "1");
    StartServe(Config(lines));
    ASSERT_TRUE(AllOnline({{"ups", 1}})) << serve.Log();
    Subscriber live(dir.path(), broker.Port(), "varnex/lab/#");
    ASSERT_TRUE(live.WaitFor([](const std::vector<MqttMessage>& m) { return !m.empty(); }, kWaitMs));

    // The new config names a port something else holds.
    const int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    metricsPort = FreePort();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(metricsPort));
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(busy, 4), 0);
    WriteConfig(Config(lines));
    serve.Signal(SIGHUP);
    ASSERT_TRUE(WaitUntil([&] { return serve.Log().find("config read again") != std::string::npos; }, kWaitMs));
    const std::string log = serve.Log();
    EXPECT_NE(log.find("metrics failed to start"), std::string::npos) << log;
    EXPECT_NE(log.find("mqtt kept running"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot listen on 127.0.0.1:" + std::to_string(metricsPort)), std::string::npos) << log;

    // MQTT goes on: states keep coming, nothing went offline.
    const size_t count = live.Messages().size();
    EXPECT_TRUE(live.WaitFor([&](const std::vector<MqttMessage>& m) { return m.size() > count + 10; }, kWaitMs));
    for (const MqttMessage& m : live.Messages()) EXPECT_NE(m.payload, "offline") << m.topic;

    // Once the port is free the metrics come up, without another reload.
    close(busy);
    std::string body;
    EXPECT_TRUE(WaitUntil([&] { return HttpGet(metricsPort, "/healthz", &body) == 200; }, kWaitMs)) << body << serve.Log();
    EXPECT_NE(serve.Log().find("metrics: started after failing"), std::string::npos) << serve.Log();
    EXPECT_TRUE(live.WaitFor([&](const std::vector<MqttMessage>& m) { return m.size() > count + 20; }, kWaitMs));
    for (const MqttMessage& m : live.Messages()) EXPECT_NE(m.payload, "offline") << m.topic;
}

TEST_F(Serve, ASetToAnotherSpellingOfTheAddressIsRefusedOnItsOwnTopic) {
    Simulate("daikin.ini", 4);
    StartServe(Config(Line("air", 4, "daikin.ini", "1", "    sets: true\n")));
    ASSERT_TRUE(AllOnline({{"air", 1}})) << serve.Log();
    Subscriber live(dir.path(), broker.Port(), "varnex/lab/#");
    ASSERT_TRUE(live.WaitFor([](const std::vector<MqttMessage>& m) { return !m.empty(); }, kWaitMs));

    // "1F" would switch the unit off, were it run.
    ASSERT_TRUE(PublishMessage(broker.Port(), "varnex/lab/air/01/set/cmd-9", SetBody("spelled", "1F")));
    // A set whose answer comes after it: once that is in, so is any answer to the first.
    ASSERT_TRUE(PublishMessage(broker.Port(), "varnex/lab/air/1/set/cmd-77", SetBody("after", "1")));
    ASSERT_TRUE(live.WaitFor(
        [](const std::vector<MqttMessage>& m) {
            return std::any_of(m.begin(), m.end(),
                               [](const MqttMessage& x) { return x.topic == "varnex/lab/air/1/set/cmd-77/result"; });
        },
        kWaitMs));
    const auto latest = live.Latest();
    ASSERT_TRUE(latest.count("varnex/lab/air/01/set/cmd-9/result")) << "answered on the topic it came on";
    const json refused = Parse(latest.at("varnex/lab/air/01/set/cmd-9/result"));
    EXPECT_EQ(refused["result"], "rejected") << refused.dump();
    EXPECT_NE(refused["error"].get<std::string>().find("written 1"), std::string::npos) << refused.dump();
    EXPECT_FALSE(latest.count("varnex/lab/air/1/set/cmd-9/result")) << "not answered as unit 1's set";
    // Not run: cycles later the unit still runs.
    const size_t count = live.Messages().size();
    ASSERT_TRUE(live.WaitFor([&](const std::vector<MqttMessage>& m) { return m.size() > count + 6; }, kWaitMs));
    EXPECT_EQ(ValueOf(live.Latest()["varnex/lab/air/1/state"], "cmd-1").substr(0, 1), "1");
}

// A table's label with a byte outside UTF-8 still makes a scrape that
// Prometheus takes whole. (A device's status line with such bytes, or a line
// feed, is not taken for an answer at all: the text-line answer tests show
// it; the exposition's escaping of any value is shown by its unit tests.)
TEST_F(Serve, StrayBytesInATableNeverLoseTheScrape) {
    // The shipped table, with a signal's label that holds a byte outside UTF-8.
    std::ifstream shipped(std::string(VARNEX_SOURCE_DIR) + "/config/scantak_3c.ini", std::ios::binary);
    std::stringstream table;
    table << shipped.rdbuf();
    std::string text = table.str();
    const std::string reading = "Reading=output.voltage\n";
    ASSERT_NE(text.find(reading), std::string::npos);
    text.replace(text.find(reading), reading.size(), reading + "Label=phase=L1\xFF\n");
    dir.Write("host/config/scantak_3c.ini", text);

    models.push_back(varnex::sim::CreateModel("scantak_3c.ini"));
    servers.push_back(std::make_unique<varnex::sim::PtyServer>(*models.back(), Com(), 3));
    ASSERT_TRUE(servers.back()->Start()) << servers.back()->Error();
    StartServe(Config(Line("ups", 3, "scantak_3c.ini", "1"), "", "", dir.path() + "/host"));
    ASSERT_TRUE(AllOnline({{"ups", 1}})) << serve.Log();

    // A scrape once the field was read.
    std::string body;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return HttpGet(metricsPort, "/metrics", &body) == 200 &&
                   body.find("varnex_output_voltage_volts{site=\"lab\"") != std::string::npos;
        },
        kWaitMs))
        << body;
    std::string output;
    EXPECT_EQ(RunCommand("promtool check metrics < " + dir.Write("scrape.txt", body), &output), 0) << output;
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_NE(body.find("address=\"1\",kind=\"ups\",phase=\"L1" + fffd + "\"}"), std::string::npos) << body;
}

// Clients that trickle their requests, or send part of one and stop, hold
// a thread each, never the thread a scrape needs; a stop ends them at once.
TEST_F(Serve, AScrapeIsAnsweredWhileThirtyTwoSlowClientsWait) {
    Simulate("upsnxr.ini", 3);
    // A request timeout far past the test's length: the slow clients stay for as long as it runs.
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1"), "", "  request_timeout: 10m\n"));
    SlowHttpClients slow;
    ASSERT_TRUE(slow.Open(metricsPort, 32));
    std::string body;
    EXPECT_EQ(HttpGet(metricsPort, "/metrics", &body), 200);
    EXPECT_NE(body.find("varnex_unit_up{"), std::string::npos) << body;
    EXPECT_EQ(HttpGet(metricsPort, "/healthz", &body), 200);
    EXPECT_EQ(slow.StillOpen(), 32) << "the scrapes were answered while every slow client waited";

    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(kWaitMs), 0) << "a stop does not wait for the slow clients";
}

// A request, its head or its body, must arrive whole within the request
// timeout, however slowly it trickles in.
TEST_F(Serve, SlowClientsAreClosedAtTheRequestTimeout) {
    Simulate("upsnxr.ini", 3);
    StartServe(Config(Line("ups", 3, "upsnxr.ini", "1"), "", "  request_timeout: 1s\n"));
    SlowHttpClients slow;
    ASSERT_TRUE(slow.Open(metricsPort, 12));
    EXPECT_TRUE(WaitUntil([&] { return slow.StillOpen() == 0; }, kWaitMs))
        << slow.StillOpen() << " slow clients still open";
    std::string body;
    EXPECT_EQ(HttpGet(metricsPort, "/healthz", &body), 200);
}

// A set value (or anything else from outside) that holds a line feed is
// logged on its record's one line: it cannot forge a record of its own,
// priority prefix and all.
TEST_F(Serve, ALineFeedInASetValueCannotForgeALogRecord) {
    Simulate("daikin.ini", 4);
    StartServe(Config(Line("air", 4, "daikin.ini", "1", "    sets: true\n")), {{"JOURNAL_STREAM", "8:12345"}});
    ASSERT_TRUE(AllOnline({{"air", 1}})) << serve.Log();
    ASSERT_TRUE(PublishMessage(broker.Port(), "varnex/lab/air/1/set/cmd-9", SetBody("forge", "1F\n<2>forged record")));
    // Refused (a daikin set value is two characters), and logged with the id it came with.
    ASSERT_TRUE(WaitUntil([&] { return serve.Log().find("set cmd-9 of air/1 refused") != std::string::npos; }, kWaitMs))
        << serve.Log();
    const std::string log = serve.Log();
    for (const std::string& line : LinesOf(log)) {
        EXPECT_EQ(line.rfind("<2>forged", 0), std::string::npos) << log;
        EXPECT_TRUE(line.size() >= 3 && line[0] == '<' && line[2] == '>') << "a record without its priority: " << line;
    }
}

// The library's own records go to the collector's log in the collector's
// form, whatever VARNEX_LOG says: here the trace of each exchange.
TEST_F(Serve, TheLibrarysRecordsGoToTheCollectorsLog) {
    Simulate("daikin.ini", 4);
    StartServe(Config(Line("air", 4, "daikin.ini", "1")), {{"VARNEX_LOG", "off"}, {"VARNEX_TRACE", "1"}});
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string log = serve.Log();
            return log.find("varnex serve: port 4 addr 1 -> ") != std::string::npos &&
                   log.find("varnex serve: port 4 addr 1 <- ") != std::string::npos;
        },
        kWaitMs))
        << serve.Log();
}
