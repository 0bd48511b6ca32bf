// The protocol's own clients (upsc, upslog, upsmon from nut-client) against
// the listener, over simulated units read through the library: a unit of
// each UPS family (YD/T frames, text command lines, ";"-separated text) and
// a battery monitor, which is no UPS and is not listed.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "service/upsd/Listener.h"
#include "sim/models/BatteryAduModel.h"
#include "sim/models/CommandLineUpsModel.h"
#include "sim/models/DeltaUpsModel.h"
#include "sim/models/UpsNxrModel.h"
#include "support/ShippedTable.h"
#include "support/TempDir.h"
#include "upsd/Programs.h"
#include "upsd/SimFeeder.h"

using varnex::sim::Faults;
using varnex::sim::UpsSupply;
using varnex::test::Eventually;
using varnex::test::RunProgram;

namespace {

// Long enough that a loaded machine's slow cycle never looks stale.
constexpr int kMaxAgeMs = 8000;

// Splits at the first ": ", so a value that contains another one stays whole. Lines without it,
// such as plain messages, are dropped.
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
    while (std::getline(lines, line))
        if (line.rfind("Init SSL", 0) != 0) kept += line + "\n";
    return kept;
}

// A missing variable gives -1e9, far outside the ranges checked here, so the comparison fails
// instead of throwing. Text that is no number still throws from stod.
double Number(const std::map<std::string, std::string>& vars, const std::string& name) {
    auto found = vars.find(name);
    return found == vars.end() ? -1e9 : std::stod(found->second);
}

// Each test gets its own models, feeder and listener, so a fault set in one test cannot leak into
// the next. Members are destroyed in reverse order: the listener goes before the feeder it reads
// from, and the feeder before the models its lines serve.
class UpsClients : public ::testing::Test {
protected:
    varnex::test::TempDir host;
    varnex::sim::UpsNxrModel nxr;
    varnex::sim::CommandLineUpsModel text;
    varnex::sim::DeltaUpsModel delta;
    varnex::sim::BatteryAduModel battery;
    std::unique_ptr<varnex::test::SimFeeder> feeder;
    std::unique_ptr<varnex::upsd::Listener> listener;
    std::string upsc;

    void SetUp() override {
        upsc = varnex::test::FindProgram({"upsc"});
        if (upsc.empty()) GTEST_SKIP() << "upsc (nut-client) is not installed";
        for (const char* table : {"upsnxr.ini", "scantak_3c.ini", "delta.ini", "batteryadu.ini"})
            host.Write(std::string("config/") + table, varnex::test::ShippedTableText(table));
        host.Write("com/.keep", "");
        feeder = std::make_unique<varnex::test::SimFeeder>(host.path(), kMaxAgeMs);
        std::string why;
        ASSERT_TRUE(feeder->AddLine("upsnxr.ini", 1, nxr, &why)) << why;
        ASSERT_TRUE(feeder->AddLine("scantak_3c.ini", 2, text, &why)) << why;
        ASSERT_TRUE(feeder->AddLine("delta.ini", 3, delta, &why)) << why;
        ASSERT_TRUE(feeder->AddLine("batteryadu.ini", 4, battery, &why)) << why;
        // The names follow port and address, so com1-3 is address 3 on port 1; the port has to
        // match an AddLine above. The battery monitor is added like the others to show that the
        // listener leaves it out.
        feeder->AddUnit("com1-3", 1, 3, "Hall 1 UPS");
        feeder->AddUnit("com2-1", 2, 1);
        feeder->AddUnit("com3-1", 3, 1);
        feeder->AddUnit("com4-1", 4, 1);
        ASSERT_TRUE(feeder->Start(&why)) << why;

        varnex::upsd::ListenerOptions options;
        // Port 0 lets the system pick a free one, so parallel runs do not collide; At asks the
        // listener which port it got.
        options.listen = "127.0.0.1:0";
        options.tableFolder = host.path() + "/config";
        options.users = {{"monuser", "s3cret-pw", true}};
        options.version = "test";
        listener = std::make_unique<varnex::upsd::Listener>(*feeder, options);
        ASSERT_TRUE(listener->Start(&why)) << why;
        // Until its first good cycle a unit counts as stale and its values cannot be checked. The
        // battery monitor is not waited for, as no test reads it.
        for (const char* ups : {"com1-3", "com2-1", "com3-1"}) ASSERT_TRUE(feeder->WaitForGoodCycles(ups, 1)) << ups;
    }
    void TearDown() override {
        // The listener stops first because it draws on the feeder. gtest calls TearDown even when
        // SetUp skipped or failed part way, so either pointer can still be null.
        if (listener) listener->Stop();
        if (feeder) feeder->Stop();
    }
    std::string At(const std::string& ups) const { return ups + "@127.0.0.1:" + std::to_string(listener->Port()); }
    // Runs a new upsc process for each call and ignores its exit status. When the query fails, the
    // error text is left in *raw, and a status looked up with [] comes back empty, which lets
    // callers simply try again.
    std::map<std::string, std::string> Upsc(const std::string& ups, std::string* raw = nullptr) {
        std::string out;
        RunProgram({upsc, At(ups)}, &out);
        if (raw) *raw = out;
        return ParseUpsc(out);
    }
    // Waits until upsc shows `status` for the unit.
    bool StatusBecomes(const std::string& ups, const std::string& status) {
        return Eventually([&] { return Upsc(ups)["ups.status"] == status; });
    }
};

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
        // 66 minutes are expected as 3960 seconds, so a value left in minutes would fail.
        EXPECT_NEAR(Number(v, "battery.runtime"), 66 * 60, 0.5);
        EXPECT_NEAR(Number(v, "battery.voltage"), 2.25 * 240, 3.0);
        EXPECT_NEAR(Number(v, "ups.temperature"), 43.5, 0.5);
        EXPECT_EQ(v.count("varnex.rectifier.temperature"), 1u);
        EXPECT_EQ(v.at("varnex.table"), "upsnxr.ini");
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
    }
    {
        SCOPED_TRACE("delta.ini: on line");
        const auto v = Upsc("com3-1");
        // Only the leading "OL" is compared, so further flags after it do not fail the test.
        EXPECT_EQ(v.at("ups.status").substr(0, 2), "OL");
        EXPECT_EQ(v.at("battery.charge"), "100");
        EXPECT_NEAR(Number(v, "input.voltage"), 220.6, 0.35);
        EXPECT_NEAR(Number(v, "ups.load"), 22, 1.01);
    }
}

TEST_F(UpsClients, UpscListsTheUpsUnitsOnly) {
    std::string out;
    EXPECT_EQ(RunProgram({upsc, "-l", "127.0.0.1:" + std::to_string(listener->Port())}, &out), 0) << out;
    // The whole text is compared, which also fixes the order, that of the AddUnit calls, and
    // proves com4-1 absent. RunProgram mixes in standard error, hence the filter.
    EXPECT_EQ(WithoutSslNote(out), "com1-3\ncom2-1\ncom3-1\n");
    EXPECT_EQ(RunProgram({upsc, "-L", "127.0.0.1:" + std::to_string(listener->Port())}, &out), 0) << out;
    EXPECT_NE(out.find("com1-3: Hall 1 UPS"), std::string::npos) << out;
}

// Takes each unit from line to battery to low battery while polling goes on, waiting for each
// status to arrive. The command-line model is expected without DISCHRG, the other two with it.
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
        EXPECT_TRUE(StatusBecomes(c.ups, c.model == &text ? "OB" : "OB DISCHRG")) << Upsc(c.ups)["ups.status"];
        f.supply = UpsSupply::kLowBattery;
        c.model->SetFaults(f);
        // The charge comes in another answer than the alarms: wait for both.
        const std::string low = c.model == &text ? "OB LB" : "OB LB DISCHRG";
        // Declared outside the lambda so that a failure prints the values of the last attempt.
        std::map<std::string, std::string> v;
        EXPECT_TRUE(Eventually([&] {
            v = Upsc(c.ups);
            return v["ups.status"] == low && (c.model != &delta || v["battery.charge"] == "15");
        })) << v["ups.status"] << " " << v["battery.charge"];
    }
}

// With no answers there are no more good cycles, so the unit turns stale once kMaxAgeMs, 8
// seconds, has passed; the one-minute limit of Eventually leaves ample room. The other units sit
// on their own lines and threads and have to stay fresh.
TEST_F(UpsClients, ASilentUnitIsDataStale) {
    Faults silent;
    silent.silent = true;
    text.SetFaults(silent);
    std::string raw;
    EXPECT_TRUE(Eventually([&] {
        Upsc("com2-1", &raw);
        return raw.find("Data stale") != std::string::npos;
    })) << raw;
    // The others go on.
    EXPECT_EQ(Upsc("com1-3")["ups.status"], "OL");
    // One complete good cycle is enough to make the unit fresh again.
    text.ClearFaults();
    EXPECT_TRUE(StatusBecomes("com2-1", "OL"));
}

TEST_F(UpsClients, UpslogWritesALinePerInterval) {
    const std::string upslog = varnex::test::FindProgram({"upslog"});
    if (upslog.empty()) GTEST_SKIP() << "upslog is not installed";
    const std::string log = host.path() + "/ups.log";
    varnex::test::BackgroundProgram logger;
    // -F keeps upslog in the foreground, so the process started here is the logger itself and Stop
    // reaches it. -p puts its process id file into the test's folder.
    ASSERT_TRUE(logger.Start({upslog, "-s", At("com1-3"), "-l", log, "-i", "1", "-F", "-p", host.path() + "/upslog",
                              "-f", "%VAR ups.status% %VAR battery.charge% %VAR varnex.table%"},
                             host.path() + "/upslog.out"));
    auto lines = [&] {
        std::ifstream in(log);
        std::vector<std::string> all;
        for (std::string l; std::getline(in, l);) all.push_back(l);
        return all;
    };
    EXPECT_TRUE(Eventually([&] { return lines().size() >= 3; }));
    // Stopped before the lines are compared, so the file no longer grows while it is read.
    logger.Stop();
    for (const std::string& l : lines()) EXPECT_EQ(l, "OL 100 upsnxr.ini");
}

// Follows a whole shutdown: upsmon logs in, sees low battery, raises the forced shutdown flag and
// runs its shutdown command. That command is a script that only writes a marker file, so the
// machine itself is not touched.
TEST_F(UpsClients, UpsmonLogsInAsPrimaryAndShutsDownOnLowBattery) {
    // The full paths come first because distributions often keep upsmon in a folder outside PATH.
    const std::string upsmon = varnex::test::FindProgram({"/lib/nut/upsmon", "/usr/lib/nut/upsmon", "upsmon"});
    if (upsmon.empty()) GTEST_SKIP() << "upsmon is not installed";
    const std::string dir = host.path();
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
        // The unprivileged user has to create files here, among them the marker and the monitor's
        // process id file.
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    }
    const std::string marker = dir + "/shutdown-called";
    const std::string script = host.Write("shutdown.sh", "#!/bin/sh\necho called >> '" + marker + "'\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    // The only supply counts 1 and MINSUPPLIES is 1, so losing com1-3 alone is enough for a
    // shutdown. Polling each second and a FINALDELAY of 0 keep the test short.
    host.Write("upsmon.conf", "MONITOR " + At("com1-3") + " 1 monuser s3cret-pw primary\n"
               "MINSUPPLIES 1\n"
               "SHUTDOWNCMD \"" + script + "\"\n"
               "POLLFREQ 1\nPOLLFREQALERT 1\nHOSTSYNC 1\nDEADTIME 15\nFINALDELAY 0\n"
               "POWERDOWNFLAG " + dir + "/killpower\n"
               "RUN_AS_USER " + user + "\n");
    ASSERT_EQ(chmod((dir + "/upsmon.conf").c_str(), 0600), 0);
    if (runAs >= 0) {
        // The file is readable by its owner only, so it has to belong to the user the monitor runs
        // as. runAs is set only when the test is root, which chown needs.
        ASSERT_EQ(chown((dir + "/upsmon.conf").c_str(), static_cast<uid_t>(runAs), static_cast<gid_t>(runAsGroup)), 0);
    }
    varnex::test::BackgroundProgram monitor;
    // -D keeps upsmon in the foreground and -p keeps it from splitting into two processes, so the
    // child started here is the whole monitor. The NUT_ variables point it at the test's folder
    // instead of the system's.
    ASSERT_TRUE(monitor.Start({upsmon, "-D", "-p"}, dir + "/upsmon.out",
                              {"NUT_CONFPATH=" + dir, "NUT_STATEPATH=" + dir, "NUT_ALTPIDPATH=" + dir}, runAs, runAsGroup));
    auto monitorOutput = [&] {
        std::ifstream in(dir + "/upsmon.out");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    varnex::test::LineClient query(listener->Port());
    // A count of 1 shows that the monitor's login was accepted. This query connection never logs
    // in and so does not add to the count.
    EXPECT_TRUE(Eventually([&] { return query.Ask("GET NUMLOGINS com1-3") == "NUMLOGINS com1-3 1"; })) << monitorOutput();
    EXPECT_EQ(access(marker.c_str(), F_OK), -1) << "shut down while on line";

    Faults low;
    low.supply = UpsSupply::kLowBattery;
    nxr.SetFaults(low);
    EXPECT_TRUE(Eventually([&] { return access(marker.c_str(), F_OK) == 0; }));
    // FSD is set by the monitor before it runs the shutdown command, so once the marker exists the
    // flag has to be visible.
    EXPECT_EQ(Upsc("com1-3")["ups.status"], "FSD OB LB DISCHRG");
    // Stopping the monitor first makes its output complete before it is searched for the password.
    monitor.Stop();
    EXPECT_EQ(monitorOutput().find("s3cret-pw"), std::string::npos) << "the password reached the monitor's output";
}

}  // namespace
