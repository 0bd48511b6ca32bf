// The protocol's own clients (upsc, upslog, upsmon from nut-client) against
// a running `varnex serve`: simulated units on pseudo-terminals, polled by
// the collector, whose upsd section makes it answer the UPS network protocol
// on a free loopback port. A unit of each UPS family (YD/T frames, text
// command lines, ";"-separated text) and a battery monitor, which is no UPS
// and is not listed.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "service/ServeRig.h"
#include "sim/PtyServer.h"
#include "sim/models/BatteryAduModel.h"
#include "sim/models/CommandLineUpsModel.h"
#include "sim/models/DeltaUpsModel.h"
#include "sim/models/UpsNxrModel.h"
#include "support/LineClient.h"
#include "support/TempDir.h"
#include "upsd/Programs.h"

using varnex::sim::Faults;
using varnex::sim::UpsSupply;
using varnex::test::Eventually;
using varnex::test::RunProgram;

namespace {

// Long enough that a loaded machine's slow cycle never looks stale.
const char* const kMaxAge = "8s";
// It bounds the waits for a port and for the collector's exit; the Eventually calls pass no limit
// of their own.
constexpr int kWaitMs = 30000;  // generous: every wait ends as soon as its event came

// Splits at the first ": " of a line, so "ups.status: OL" gives the key "ups.status" and the value
// "OL", and a value that holds another ": " stays whole. Lines without the separator are dropped.
// A failed query gives no error here, only a map that lacks the variables asked for.
std::map<std::string, std::string> ParseUpsc(const std::string& output) {
    std::map<std::string, std::string> vars;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) vars[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return vars;
}

// The client's output without its note that it runs without certificates.
std::string WithoutSslNote(const std::string& output) {
    std::istringstream lines(output);
    std::string line, kept;
    // A search from the end limited to position 0 matches the start of the line only. Every kept
    // line gets a newline back, so the expected lists end in one.
    while (std::getline(lines, line))
        if (line.rfind("Init SSL", 0) != 0) kept += line + "\n";
    return kept;
}

// A missing variable gives -1e9, far outside the tolerances used here, so it fails as a plain
// mismatch. Text that does not start with a number makes std::stod throw.
double Number(const std::map<std::string, std::string>& vars, const std::string& name) {
    auto found = vars.find(name);
    return found == vars.end() ? -1e9 : std::stod(found->second);
}

// Every nominal voltage shown is in the sense of the voltage it rates, where
// that is shown too: within a sixth of it (line to neutral beside line to
// neutral, never a line-to-line rating beside a line-to-neutral reading).
// Returns how many it compared.
int ExpectNominalVoltagesMatch(const std::map<std::string, std::string>& vars) {
    const std::string nominal = ".nominal";
    int compared = 0;
    for (const auto& var : vars) {
        const std::string& name = var.first;
        if (name.size() <= nominal.size() || name.compare(name.size() - nominal.size(), nominal.size(), nominal) != 0)
            continue;
        const std::string rated = name.substr(0, name.size() - nominal.size());
        if (rated.size() < 8 || rated.compare(rated.size() - 8, 8, ".voltage") != 0 || vars.count(rated) == 0) continue;
        const double shown = Number(vars, name);
        EXPECT_NEAR(Number(vars, rated), shown, shown / 6) << name << " beside " << rated;
        ++compared;
    }
    return compared;
}

// A line of the collector's config: a short period, so that the tests take seconds.
std::string Line(const std::string& name, int port, const std::string& table, int address,
                 const std::string& description = "") {
    // The leading spaces are part of the YAML: two before the list dash, four before the other
    // keys. With a poll every 200 ms and an age limit of 8 s, some forty periods may pass before a
    // value counts as stale.
    return "  - name: " + name + "\n    port: " + std::to_string(port) + "\n    table: " + table +
           "\n    addresses: " + std::to_string(address) + "\n    every: 200ms\n    max_age: " + kMaxAge + "\n" +
           (description.empty() ? "" : "    description: " + description + "\n");
}

// gtest builds a new fixture for each test, so each has its own folder, units, port and collector.
// Members are destroyed in reverse order of declaration: the servers go before the models they
// answer from, and the folder goes last.
class UpsClients : public ::testing::Test {
protected:
    varnex::test::TempDir dir;
    varnex::sim::UpsNxrModel nxr;
    varnex::sim::CommandLineUpsModel text;
    varnex::sim::DeltaUpsModel delta;
    varnex::sim::BatteryAduModel battery;
    std::vector<std::unique_ptr<varnex::sim::PtyServer>> servers;
    varnex::test::Process serve;
    int port = varnex::test::FreePort();
    std::string upsc;

    // Every line of the fixture: a unit of each UPS family and a battery monitor.
    static std::string AllLines() {
        // A unit is known to clients by its line name and address, so com1 at address 3 is
        // "com1-3" and com2 at address 1 is "com2-1".
        return Line("com1", 1, "upsnxr.ini", 3, "Hall 1 UPS") + Line("com2", 2, "scantak_3c.ini", 1) +
               Line("com3", 3, "delta.ini", 1) + Line("com4", 4, "batteryadu.ini", 1);
    }
    // The listen port is a parameter, not the member, so that a test can write a config that moves
    // the listener. The user given here must match the MONITOR line of the upsmon test.
    std::string Config(const std::string& lines, int listenPort) const {
        return "site: lab\ncollector: host-a\nhost: " + std::string(VARNEX_SOURCE_DIR) + "\nlines:\n" + lines +
               "upsd:\n  listen: 127.0.0.1:" + std::to_string(listenPort) +
               "\n  users:\n    - name: monuser\n      password: s3cret-pw\n      primary: true\n";
    }

    void SetUp() override {
        upsc = varnex::test::FindProgram({"upsc"});
        // A skip here leaves out the test body, but TearDown still runs, with no servers and a
        // collector that was never started.
        if (upsc.empty()) GTEST_SKIP() << "upsc (nut-client) is not installed";
        dir.Write("com/.keep", "");
        // Each number must be the port that AllLines gives the same family; otherwise a unit would
        // be polled with another family's table.
        const std::pair<varnex::sim::DeviceModel*, int> lines[] = {{&nxr, 1}, {&text, 2}, {&delta, 3}, {&battery, 4}};
        for (const auto& line : lines) {
            servers.push_back(std::make_unique<varnex::sim::PtyServer>(*line.first, dir.path() + "/com", line.second));
            ASSERT_TRUE(servers.back()->Start()) << servers.back()->Error();
        }
        // The collector starts after all the terminals exist, and is pointed at the folder that
        // holds them.
        ASSERT_TRUE(serve.Start({VARNEX_CLI, "serve", "--config", dir.Write("serve.yaml", Config(AllLines(), port))},
                                dir.path() + "/serve.log", {{"VARNEX_COM_DIR", dir.path() + "/com"}}));
        ASSERT_TRUE(varnex::test::WaitForPort(port, kWaitMs)) << serve.Log();
        // An open port only shows that the listener runs. Waiting for a status from each UPS lets
        // the tests read values once, without waits of their own.
        for (const char* ups : {"com1-3", "com2-1", "com3-1"})
            ASSERT_TRUE(Eventually([&] { return !Upsc(ups)["ups.status"].empty(); })) << ups << "\n" << serve.Log();
    }
    void TearDown() override {
        // The collector stops before the terminals it polls, and its log is printed after that, so
        // it includes what was written while stopping.
        serve.Stop();
        for (auto& s : servers) s->Stop();
        if (HasFailure()) std::cerr << "--- collector log ---\n" << serve.Log();
    }
    std::string At(const std::string& ups) const { return ups + "@127.0.0.1:" + std::to_string(port); }
    // Each call runs upsc anew and ignores its exit code; a caller that needs the error text asks
    // for the raw output.
    std::map<std::string, std::string> Upsc(const std::string& ups, std::string* raw = nullptr) {
        std::string out;
        RunProgram({upsc, At(ups)}, &out);
        if (raw) *raw = out;
        return ParseUpsc(out);
    }
    // Takes the port to ask, since the reload test queries both the first listener and the moved
    // one.
    std::string ListedUps(int at) {
        std::string out;
        RunProgram({upsc, "-l", "127.0.0.1:" + std::to_string(at)}, &out);
        return WithoutSslNote(out);
    }
    // Waits until upsc shows `status` for the unit.
    bool StatusBecomes(const std::string& ups, const std::string& status) {
        // The whole status must match: "OL" does not accept "OL" followed by further flags.
        return Eventually([&] { return Upsc(ups)["ups.status"] == status; });
    }
};

}  // namespace

TEST_F(UpsClients, UpscShowsTheMappedValuesOfEachFamily) {
    {
        SCOPED_TRACE("upsnxr.ini at address 3: on inverter, floating");
        const auto v = Upsc("com1-3");
        EXPECT_EQ(v.at("ups.status"), "OL");
        EXPECT_NEAR(Number(v, "input.voltage"), 220.5, 1.5);
        EXPECT_NEAR(Number(v, "input.L2-N.voltage"), 221.3, 1.5);
        EXPECT_NEAR(Number(v, "output.voltage"), 220.0, 1.0);
        EXPECT_NEAR(Number(v, "input.frequency"), 50.0, 0.05);
        EXPECT_NEAR(Number(v, "ups.load"), 28.0, 0.5);
        EXPECT_EQ(v.at("battery.charge"), "100");
        EXPECT_NEAR(Number(v, "battery.runtime"), 66 * 60, 0.5);
        EXPECT_NEAR(Number(v, "battery.voltage"), 2.25 * 240, 3.0);
        EXPECT_NEAR(Number(v, "ups.temperature"), 43.5, 0.5);
        EXPECT_EQ(v.count("varnex.rectifier.temperature"), 1u);
        EXPECT_EQ(v.at("varnex.table"), "upsnxr.ini");
        // In the protocol's units and meanings: a rating of 60 kVA is 60000 VA,
        // the rated input voltage between two lines is not the line-to-neutral
        // nominal, the firmware keeps its leading zero, the serial number is
        // under both of its names.
        EXPECT_EQ(v.at("ups.power.nominal"), "60000");
        EXPECT_EQ(v.count("input.voltage.nominal"), 0u) << "a rating between two lines";
        EXPECT_EQ(v.at("input.L1-L2.voltage.nominal"), "380");
        EXPECT_EQ(v.at("output.voltage.nominal"), "220");
        EXPECT_EQ(ExpectNominalVoltagesMatch(v), 2) << "output and battery";
        EXPECT_EQ(v.at("ups.firmware"), "0312");
        EXPECT_EQ(v.at("ups.serial").size(), 12u) << v.at("ups.serial");
        EXPECT_EQ(v.at("device.serial"), v.at("ups.serial"));
    }
    {
        SCOPED_TRACE("scantak_3c.ini: on line");
        const auto v = Upsc("com2-1");
        EXPECT_EQ(v.at("ups.status"), "OL");
        EXPECT_NEAR(Number(v, "input.voltage"), 220.6, 0.35);
        EXPECT_NEAR(Number(v, "ups.load"), 22, 1.01);
        EXPECT_NEAR(Number(v, "output.frequency"), 50.05, 0.06);
        EXPECT_EQ(v.at("output.voltage.nominal"), "220");
        EXPECT_EQ(v.at("battery.voltage.nominal"), "48");
        EXPECT_NEAR(Number(v, "varnex.battery.voltage.per.cell"), 2.26, 0.001);
        EXPECT_EQ(ExpectNominalVoltagesMatch(v), 1) << "output";
    }
    {
        SCOPED_TRACE("delta.ini: on line");
        const auto v = Upsc("com3-1");
        EXPECT_EQ(v.at("ups.status").substr(0, 2), "OL");
        EXPECT_EQ(v.at("battery.charge"), "100");
        EXPECT_NEAR(Number(v, "input.voltage"), 220.6, 0.35);
        EXPECT_NEAR(Number(v, "ups.load"), 22, 1.01);
    }
}

TEST_F(UpsClients, UpscListsTheUpsUnitsOnly) {
    std::string out;
    EXPECT_EQ(RunProgram({upsc, "-l", "127.0.0.1:" + std::to_string(port)}, &out), 0) << out;
    // Comparing the whole text also checks the order and that com4-1, the battery monitor, is
    // absent.
    EXPECT_EQ(WithoutSslNote(out), "com1-3\ncom2-1\ncom3-1\n");
    EXPECT_EQ(RunProgram({upsc, "-L", "127.0.0.1:" + std::to_string(port)}, &out), 0) << out;
    EXPECT_NE(out.find("com1-3: Hall 1 UPS"), std::string::npos) << out;
}

TEST_F(UpsClients, AUnitOnBatteryShowsObThenLbWhenItsBatteryIsLow) {
    struct Case {
        const char* ups;
        varnex::sim::DeviceModel* model;
    } cases[] = {{"com1-3", &nxr}, {"com2-1", &text}, {"com3-1", &delta}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ups);
        Faults f;
        f.supply = UpsSupply::kOnBattery;
        c.model->SetFaults(f);
        // The text command unit is expected to show no DISCHRG flag; the other two are.
        EXPECT_TRUE(StatusBecomes(c.ups, c.model == &text ? "OB" : "OB DISCHRG")) << Upsc(c.ups)["ups.status"];
        // The same faults object is changed and set again, so the unit goes from battery to low
        // battery without returning to the line.
        f.supply = UpsSupply::kLowBattery;
        c.model->SetFaults(f);
        // The charge comes in another answer than the alarms: wait for both.
        const std::string low = c.model == &text ? "OB LB" : "OB LB DISCHRG";
        std::map<std::string, std::string> v;
        EXPECT_TRUE(Eventually([&] {
            // The answer is kept outside the lambda, so that status and charge are judged from one
            // query and the last one seen appears in the failure message.
            v = Upsc(c.ups);
            return v["ups.status"] == low && (c.model != &delta || v["battery.charge"] == "15");
        })) << v["ups.status"] << " " << v["battery.charge"];
    }
}

TEST_F(UpsClients, ASilentUnitIsDataStale) {
    Faults silent;
    silent.silent = true;
    text.SetFaults(silent);
    std::string raw;
    // The last good answer stays valid until it is older than max_age, so this wait lasts about
    // eight seconds.
    EXPECT_TRUE(Eventually([&] {
        Upsc("com2-1", &raw);
        return raw.find("Data stale") != std::string::npos;
    })) << raw;
    // The others go on.
    EXPECT_EQ(Upsc("com1-3")["ups.status"], "OL");
    text.ClearFaults();
    // The unit must come back by polling alone, without a restart or reload of the collector.
    EXPECT_TRUE(StatusBecomes("com2-1", "OL"));
}

TEST_F(UpsClients, UpslogWritesALinePerInterval) {
    const std::string upslog = varnex::test::FindProgram({"upslog"});
    if (upslog.empty()) GTEST_SKIP() << "upslog is not installed";
    const std::string log = dir.path() + "/ups.log";
    varnex::test::BackgroundProgram logger;
    // One line a second (-i 1), in the foreground (-F), so that the process started here is the
    // one that Stop ends.
    ASSERT_TRUE(logger.Start({upslog, "-s", At("com1-3"), "-l", log, "-i", "1", "-F", "-p", dir.path() + "/upslog",
                              "-f", "%VAR ups.status% %VAR battery.charge% %VAR varnex.table%"},
                             dir.path() + "/upslog.out"));
    auto lines = [&] {
        std::ifstream in(log);
        std::vector<std::string> all;
        for (std::string l; std::getline(in, l);) all.push_back(l);
        return all;
    };
    EXPECT_TRUE(Eventually([&] { return lines().size() >= 3; }));
    // The logger is stopped before the final read, so the file no longer grows while every line is
    // checked, the first included.
    logger.Stop();
    for (const std::string& l : lines()) EXPECT_EQ(l, "OL 100 upsnxr.ini");
}

TEST_F(UpsClients, UpsmonLogsInAsPrimaryAndShutsDownOnLowBattery) {
    const std::string upsmon = varnex::test::FindProgram({"/lib/nut/upsmon", "/usr/lib/nut/upsmon", "upsmon"});
    if (upsmon.empty()) GTEST_SKIP() << "upsmon is not installed";
    const std::string folder = dir.path();
    // As root the monitor keeps its process id in the machine's run folder:
    // run it as an unprivileged user instead, its files all in the test's folder.
    int runAs = -1, runAsGroup = -1;
    std::string user = getpwuid(geteuid()) ? getpwuid(geteuid())->pw_name : "root";
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        runAs = static_cast<int>(nobody->pw_uid);
        runAsGroup = static_cast<int>(nobody->pw_gid);
        user = "nobody";
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }
    const std::string marker = folder + "/shutdown-called";
    const std::string script = dir.Write("shutdown.sh", "#!/bin/sh\necho called >> '" + marker + "'\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    dir.Write("upsmon.conf", "MONITOR " + At("com1-3") + " 1 monuser s3cret-pw primary\n"
               "MINSUPPLIES 1\n"
               "SHUTDOWNCMD \"" + script + "\"\n"
               "POLLFREQ 1\nPOLLFREQALERT 1\nHOSTSYNC 1\nDEADTIME 15\nFINALDELAY 0\n"
               "POWERDOWNFLAG " + folder + "/killpower\n"
               "RUN_AS_USER " + user + "\n");
    ASSERT_EQ(chmod((folder + "/upsmon.conf").c_str(), 0600), 0);
    if (runAs >= 0) {
        ASSERT_EQ(chown((folder + "/upsmon.conf").c_str(), static_cast<uid_t>(runAs), static_cast<gid_t>(runAsGroup)), 0);
    }
    varnex::test::BackgroundProgram monitor;
    ASSERT_TRUE(monitor.Start({upsmon, "-D", "-p"}, folder + "/upsmon.out",
                              {"NUT_CONFPATH=" + folder, "NUT_STATEPATH=" + folder, "NUT_ALTPIDPATH=" + folder}, runAs, runAsGroup));
    auto monitorOutput = [&] {
        std::ifstream in(folder + "/upsmon.out");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    varnex::test::LineClient query(port);
    EXPECT_TRUE(Eventually([&] { return query.Ask("GET NUMLOGINS com1-3") == "NUMLOGINS com1-3 1"; })) << monitorOutput();
    EXPECT_EQ(access(marker.c_str(), F_OK), -1) << "shut down while on line";

    Faults low;
    low.supply = UpsSupply::kLowBattery;
    nxr.SetFaults(low);
    EXPECT_TRUE(Eventually([&] { return access(marker.c_str(), F_OK) == 0; }));
    EXPECT_EQ(Upsc("com1-3")["ups.status"], "FSD OB LB DISCHRG");
    // Who claimed the UPS and who forced its shutdown, and from where, are in the log.
    EXPECT_NE(serve.Log().find("UPS protocol: \"monuser\" from 127.0.0.1 is primary of com1-3"), std::string::npos);
    EXPECT_NE(serve.Log().find("UPS protocol: forced shutdown (FSD) of com1-3 set by \"monuser\" from 127.0.0.1"),
              std::string::npos);
    monitor.Stop();
    EXPECT_EQ(monitorOutput().find("s3cret-pw"), std::string::npos) << "the password reached the monitor's output";
}

TEST_F(UpsClients, SighupShowsLinesAddedAndRemovedAndAChangedSectionMovesTheListener) {
    // com3 goes, the others stay: LIST UPS follows on the same listener.
    const std::string fewer = Line("com1", 1, "upsnxr.ini", 3, "Hall 1 UPS") + Line("com2", 2, "scantak_3c.ini", 1) +
                              Line("com4", 4, "batteryadu.ini", 1);
    // This overwrites the file the collector was started with; SIGHUP makes it read that file
    // again.
    dir.Write("serve.yaml", Config(fewer, port));
    serve.Signal(SIGHUP);
    EXPECT_TRUE(Eventually([&] { return ListedUps(port) == "com1-3\ncom2-1\n"; })) << ListedUps(port);
    dir.Write("serve.yaml", Config(fewer + Line("com3", 3, "delta.ini", 1), port));
    serve.Signal(SIGHUP);
    // com3 now stands last in the config, after com4, yet is listed after com2-1 as before.
    EXPECT_TRUE(Eventually([&] { return ListedUps(port) == "com1-3\ncom2-1\ncom3-1\n"; })) << ListedUps(port);
    EXPECT_TRUE(Eventually([&] { return Upsc("com3-1")["ups.status"].substr(0, 2) == "OL"; })) << "polled again";

    // A new listen address: the listener moves there, the old port is closed.
    const int moved = varnex::test::FreePort();
    // Only the port differs in the upsd section, and the lines are the full set again.
    dir.Write("serve.yaml", Config(AllLines(), moved));
    serve.Signal(SIGHUP);
    ASSERT_TRUE(varnex::test::WaitForPort(moved, kWaitMs)) << serve.Log();
    EXPECT_EQ(ListedUps(moved), "com1-3\ncom2-1\ncom3-1\n");
    // A wait of 0 ms is a single probe; it is repeated because the old port may close a little
    // after the new one opens.
    EXPECT_TRUE(Eventually([&] { return !varnex::test::WaitForPort(port, 0); })) << "the old port still answers";

    // SIGTERM stops the listener with the collector.
    serve.Signal(SIGTERM);
    // A requested stop must end with exit code 0, not with death by the signal.
    EXPECT_EQ(serve.Wait(kWaitMs), 0) << serve.Log();
    EXPECT_FALSE(varnex::test::WaitForPort(moved, 0));
}
