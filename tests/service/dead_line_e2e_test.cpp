// A line that dies under a running `varnex serve`, and comes back: the
// simulator of a UPS line is killed (its pseudo-terminal goes away), or the
// ser2net in front of a network line is stopped. Its units must go offline on
// every output (MQTT, /metrics, the UPS protocol as upsc shows it) with a log
// line saying why, never show a value or a success that no exchange gave, and
// come back online on every output once the line is back. Everything is
// judged by events with generous deadlines, never by how long it took (the
// figures are in the dead-line benchmark).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/ServeRig.h"
#include "support/Ser2net.h"
#include "support/TempDir.h"
#include "upsd/Programs.h"

using namespace varnex::test;
using nlohmann::json;

namespace {

constexpr int kWaitMs = 60000;  // generous: every wait ends as soon as its event came
const char* const kUnits[] = {"ups-1", "ups-2"};

enum class Death { kSimulatorKilled, kDeviceServerStopped };

std::string DeathName(const ::testing::TestParamInfo<Death>& info) {
    return info.param == Death::kSimulatorKilled ? "SimulatorKilled" : "DeviceServerStopped";
}

// The variables of a `upsc UPS@HOST` listing.
std::set<std::string> Variables(const std::string& listing) {
    std::set<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos && line.rfind("Init SSL", 0) != 0 && line.rfind("Error", 0) != 0)
            names.insert(line.substr(0, colon));
    }
    return names;
}

// What /metrics says of a unit: its up value, and how many readings it shows.
struct Scraped {
    int up = -1;
    int readings = 0;
};

Scraped ScrapeUnit(int port, int address) {
    Scraped s;
    std::string body;
    if (HttpGet(port, "/metrics", &body) != 200) return s;
    const std::string label = "address=\"" + std::to_string(address) + "\"";
    std::istringstream rows(body);
    std::string row;
    while (std::getline(rows, row)) {
        if (row.empty() || row[0] == '#' || row.find(label) == std::string::npos) continue;
        if (row.rfind("varnex_unit_up{", 0) == 0) s.up = std::stoi(row.substr(row.rfind(' ') + 1));
        if (row.find(",kind=\"") != std::string::npos || row.rfind("varnex_reading", 0) == 0) ++s.readings;
    }
    return s;
}

// One answer of upsc while the line died and came back.
struct UpscAnswer {
    std::string ups;
    std::string variable;  // "" for the listing
    std::string output;
};

class DeadLine : public ::testing::TestWithParam<Death> {
protected:
    TempDir dir;
    Broker broker{dir.path()};
    Process sim;
    Ser2net deviceServer;
    Process serve;
    int metricsPort = FreePort();
    int upsdPort = FreePort();
    std::string upsc;

    void SetUp() override {
        upsc = FindProgram({"upsc"});
        if (upsc.empty()) GTEST_SKIP() << "upsc (nut-client) is not installed";
        dir.Write("com/.keep", "");
        ASSERT_TRUE(broker.Start()) << "mosquitto did not start";
        ASSERT_TRUE(StartSimulator());
        std::string port = "3";
        if (GetParam() == Death::kDeviceServerStopped) {
            deviceServer.Serve(Link(), Ser2net::kRaw);
            ASSERT_TRUE(deviceServer.Start()) << deviceServer.Error();
            port = deviceServer.Url(0);
        }
        const std::string config =
            "site: lab\ncollector: host-a\nhost: " + std::string(VARNEX_SOURCE_DIR) +
            "\nlines:\n  - name: ups\n    port: " + port +
            "\n    table: upsnxr.ini\n    addresses: 1-2\n    every: 200ms\n    max_age: 3s\n"
            "mqtt:\n  host: 127.0.0.1\n  port: " + std::to_string(broker.Port()) + "\n  keepalive: 5s\n"
            "metrics:\n  listen: 127.0.0.1:" + std::to_string(metricsPort) +
            "\nupsd:\n  listen: 127.0.0.1:" + std::to_string(upsdPort) + "\n";
        ASSERT_TRUE(serve.Start({VARNEX_CLI, "serve", "--config", dir.Write("serve.yaml", config)},
                                dir.path() + "/serve.log", {{"VARNEX_COM_DIR", dir.path() + "/com"}}));
        ASSERT_TRUE(WaitForPort(metricsPort, kWaitMs)) << serve.Log();
    }
    void TearDown() override {
        serve.Stop();
        deviceServer.Stop();
        sim.Stop();
        broker.Stop();
        if (HasFailure()) std::cerr << "--- collector log ---\n" << serve.Log() << "--- simulator log ---\n" << sim.Log();
    }

    std::string Link() const { return dir.path() + "/com/com3"; }
    // The simulator as its own process, so that it can be killed; it takes
    // the place of the link a killed one left.
    bool StartSimulator() {
        if (!sim.Start({VARNEX_CLI, "sim", "--type", "upsnxr.ini", "--port", "3", "--com-dir", dir.path() + "/com",
                        "--replace"},
                       dir.path() + "/sim.log"))
            return false;
        return WaitUntil([&] { return sim.Log().find("listening on") != std::string::npos; }, kWaitMs);
    }
    void KillLine() {
        if (GetParam() == Death::kSimulatorKilled) {
            sim.Signal(SIGKILL);
            sim.Wait(kWaitMs);
        } else {
            deviceServer.Stop();
        }
    }
    bool BringLineBack() {
        return GetParam() == Death::kSimulatorKilled ? StartSimulator() : deviceServer.Start();
    }

    std::string Upsc(const std::string& ups, const std::string& variable = "") {
        std::string out;
        std::vector<std::string> argv = {upsc, ups + "@127.0.0.1:" + std::to_string(upsdPort)};
        if (!variable.empty()) argv.push_back(variable);
        RunProgram(argv, &out);
        return out;
    }
    std::string Base(int address) const { return "varnex/lab/ups/" + std::to_string(address); }
};

// The last message of a topic ("" before any).
std::string LastOf(const std::vector<MqttMessage>& all, const std::string& topic) {
    std::string payload;
    for (const MqttMessage& m : all)
        if (m.topic == topic) payload = m.payload;
    return payload;
}

bool HasValue(const json& state) {
    for (const auto& s : state["signals"].items())
        if (s.value().contains("value")) return true;
    return false;
}

}  // namespace

TEST_P(DeadLine, ItsUnitsGoOfflineOnEveryOutputWithALogLineAndComeBack) {
    Subscriber live(dir.path(), broker.Port(), "varnex/lab/ups/#");
    ASSERT_TRUE(live.Ok());
    auto mqttOnline = [&](int address, bool online) {
        const std::vector<MqttMessage> all = live.Messages();
        const json state = json::parse(LastOf(all, Base(address) + "/state"), nullptr, false);
        return LastOf(all, Base(address) + "/availability") == (online ? "online" : "offline") &&
               !state.is_discarded() && state["online"] == online && HasValue(state) == online;
    };
    auto metricsOnline = [&](int address, bool online) {
        const Scraped s = ScrapeUnit(metricsPort, address);
        return online ? s.up == 1 && s.readings > 0 : s.up == 0 && s.readings == 0;
    };
    auto apiOnline = [&](int address, bool online) {
        std::string body;
        if (HttpGet(metricsPort, "/api/units", &body) != 200) return false;
        const json units = json::parse(body, nullptr, false);
        if (!units.is_array()) return false;
        for (const json& u : units)
            if (u["address"] == address) return u["online"] == online && HasValue(u) == online;
        return false;
    };
    auto everyOutput = [&](bool online) {
        for (int address : {1, 2}) {
            if (!mqttOnline(address, online) || !metricsOnline(address, online) || !apiOnline(address, online))
                return false;
            const std::string listing = Upsc(kUnits[address - 1]);
            if (online ? Variables(listing).count("ups.status") == 0
                       : listing.find("Data stale") == std::string::npos)
                return false;
        }
        return true;
    };

    ASSERT_TRUE(WaitUntil([&] { return everyOutput(true); }, kWaitMs)) << serve.Log();
    std::map<std::string, std::set<std::string>> had;  // each unit's variables while it read well
    for (const char* ups : kUnits) {
        had[ups] = Variables(Upsc(ups));
        ASSERT_TRUE(had[ups].count("battery.charge")) << ups;
    }

    // upsc, every few hundred ms through the death and the return: the
    // listing and each variable the unit had, in turn.
    std::mutex answersMutex;
    std::vector<UpscAnswer> answers;
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        size_t turn = 0;
        while (!stop) {
            for (const char* ups : kUnits) {
                const std::vector<std::string> names(had[ups].begin(), had[ups].end());
                const std::string variable = names[turn % names.size()];
                UpscAnswer listing{ups, "", Upsc(ups)};
                UpscAnswer one{ups, variable, Upsc(ups, variable)};
                std::lock_guard<std::mutex> lock(answersMutex);
                answers.push_back(listing);
                answers.push_back(one);
            }
            ++turn;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } joiner{stop, watcher};

    KillLine();
    const size_t deadFrom = live.Messages().size();
    EXPECT_TRUE(WaitUntil([&] { return everyOutput(false); }, kWaitMs)) << "offline on every output\n" << serve.Log();
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string log = serve.Log();
            return log.find("unit ups-1 (address 1) is offline: ") != std::string::npos &&
                   log.find("unit ups-2 (address 2) is offline: ") != std::string::npos &&
                   log.find("line ups: no unit answers") != std::string::npos;
        },
        kWaitMs))
        << serve.Log();
    size_t stale = 0;
    {
        std::lock_guard<std::mutex> lock(answersMutex);
        stale = answers.size();
    }

    // Counted before the line returns: a state published once it is back may
    // arrive before the count would otherwise be taken.
    const size_t backFrom = live.Messages().size();
    ASSERT_TRUE(BringLineBack());
    EXPECT_TRUE(WaitUntil([&] { return everyOutput(true); }, kWaitMs)) << "online again on every output\n" << serve.Log();
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string log = serve.Log();
            return log.find("unit ups-1 (address 1) is online") != std::string::npos &&
                   log.find("unit ups-2 (address 2) is online") != std::string::npos &&
                   log.find("line ups answers again") != std::string::npos;
        },
        kWaitMs))
        << serve.Log();
    stop = true;
    watcher.join();

    // While the line was dead, no state told of a success after the last
    // real one, and once a unit was offline no state gave it a value.
    const std::vector<MqttMessage> all = live.Messages();
    for (int address : {1, 2}) {
        bool offline = false;
        json lastSuccess;
        for (size_t i = deadFrom; i < backFrom && i < all.size(); ++i) {
            if (all[i].topic != Base(address) + "/state") continue;
            const json state = json::parse(all[i].payload, nullptr, false);
            ASSERT_FALSE(state.is_discarded()) << all[i].payload;
            if (!offline && state["online"] == false) {
                offline = true;
                lastSuccess = state["last_success"];
            }
            if (offline) {
                EXPECT_EQ(state["online"], false) << "online again with the line dead: " << all[i].payload;
                EXPECT_FALSE(HasValue(state)) << "a value with the line dead: " << all[i].payload;
                EXPECT_EQ(state["last_success"], lastSuccess) << "a success with the line dead: " << all[i].payload;
            }
        }
        EXPECT_TRUE(offline) << "unit " << address << " had a state saying it was offline";
    }
    // upsc never said a variable the unit had is not supported, and once it
    // said the data was stale it gave no value until the line came back.
    std::map<std::string, bool> seenStale;
    for (size_t i = 0; i < answers.size(); ++i) {
        const UpscAnswer& a = answers[i];
        SCOPED_TRACE(a.ups + " " + (a.variable.empty() ? "(listing)" : a.variable) + ": " + a.output);
        EXPECT_EQ(a.output.find("not supported"), std::string::npos);
        if (a.output.find("Data stale") != std::string::npos) seenStale[a.ups] = true;
        if (i < stale && seenStale[a.ups]) {
            EXPECT_NE(a.output.find("Data stale"), std::string::npos) << "a value after the data was stale";
        }
    }
    for (const char* ups : kUnits) EXPECT_TRUE(seenStale[ups]) << ups;
}

INSTANTIATE_TEST_SUITE_P(Serve, DeadLine, ::testing::Values(Death::kSimulatorKilled, Death::kDeviceServerStopped),
                         DeathName);
