// The SNMP output against the real programs: snmpd as the AgentX master with
// a config of the test's own (its socket and state in a temporary folder),
// snmptrapd writing the traps it gets to a file, and `varnex serve` over
// simulated UPS units on pseudo-terminals. snmpget and snmpwalk read the UPS
// MIB by number, each unit in its own context through a community that
// snmpd maps to it; the plain community reads the default UPS.
#include <gtest/gtest.h>
#include <signal.h>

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
#include "sim/models/UpsNxrModel.h"
#include "support/TempDir.h"
#include "upsd/Programs.h"

using varnex::sim::Faults;
using varnex::sim::UpsSupply;
using varnex::test::Eventually;
using varnex::test::RunProgram;

namespace {

// Checks what an SNMP manager sees of the collector, end to end. The fixture writes the configs,
// starts the simulated units, the trap daemon, the master and then the collector, and holds the
// test back until both UPS contexts report normal output. A test then changes something from
// outside, such as a model's fault, a stopped terminal, a restarted master or a new config with
// SIGHUP. It watches the effect by running the SNMP tools repeatedly under Eventually, because
// readings, alarms and traps arrive with a delay. ParseVars turns the tools' text into a map by
// OID, and traps are counted in the daemon's log file.
const std::string kMib = ".1.3.6.1.2.1.33";
// Holds the unit's name, so reading it tells which unit a community leads to.
const std::string kIdentName = kMib + ".1.1.5.0";
// A table column: each alarm is a row under it, and the row's value is itself an OID, one of the
// alarm constants that follow.
const std::string kAlarmDescr = kMib + ".1.6.2.1.2";
const std::string kOnBattery = kMib + ".1.6.3.2";
const std::string kLowBattery = kMib + ".1.6.3.3";
const std::string kCommunicationsLost = kMib + ".1.6.3.20";
// Going on battery has a trap of its own; the other alarms tested here are announced by the added
// and removed traps, which carry the alarm's OID.
const std::string kTrapOnBattery = kMib + ".2.1";
const std::string kTrapAdded = kMib + ".2.3";
const std::string kTrapRemoved = kMib + ".2.4";

// "OID = TYPE: value" lines of snmpget/snmpwalk -On, by OID.
std::map<std::string, std::string> ParseVars(const std::string& output) {
    // A line such as .1.3.6.1.2.1.33.1.1.5.0 = STRING: "com1-3" becomes the OID as key, leading
    // dot included, and com1-3 as value: the type goes first, then the quotes.
    std::map<std::string, std::string> vars;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find(" = ");
        // Error texts and other lines that do not begin with an OID are skipped, so a request that
        // got no answer yields an empty map. Finding " = " first also guarantees that line[0]
        // exists.
        if (eq == std::string::npos || line[0] != '.') continue;
        std::string value = line.substr(eq + 3);
        const size_t colon = value.find(": ");
        // "No Such Instance" and "No Such Object" replies stand where a type and value would be;
        // they are kept whole because tests match their beginning.
        if (colon != std::string::npos && value.compare(0, 5, "No Su") != 0) value = value.substr(colon + 2);
        // The size check keeps a lone quote from being taken for both the opening and the closing
        // one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        vars[line.substr(0, eq)] = value;
    }
    return vars;
}

// A missing OID and a value that does not begin with a number both give -999999, far from what the
// tests expect, so a comparison fails or Eventually tries again instead of an exception ending the
// test. Text after the leading digits is ignored.
long Number(const std::map<std::string, std::string>& vars, const std::string& oid) {
    auto found = vars.find(oid);
    if (found == vars.end()) return -999999;
    try {
        return std::stol(found->second);
    } catch (...) {
        return -999999;
    }
}

// The order of the members matters, since they are destroyed in reverse: the processes go first,
// then the terminal servers, then the models those servers refer to, and the folder with the
// sockets and logs last.
class Snmp : public ::testing::Test {
protected:
    varnex::test::TempDir dir;
    varnex::sim::UpsNxrModel nxr;
    varnex::sim::CommandLineUpsModel text;
    varnex::sim::BatteryAduModel battery;
    std::vector<std::unique_ptr<varnex::sim::PtyServer>> servers;
    varnex::test::Process snmpd, trapd, serve;
    // One port for queries and one for traps, chosen anew for each test. They are fixed before
    // SetUp because the master's config, the trap daemon's command line and the query tools all
    // have to agree on them.
    int agentPort = varnex::test::FreePort();
    int trapPort = varnex::test::FreePort();
    std::string snmpget, snmpwalk;

    // The meeting point of master and collector: the snmpd config and the collector's snmp section
    // must both name this path.
    std::string Socket() const { return dir.path() + "/agentx.sock"; }
    std::string Traps() const { return dir.path() + "/traps.log"; }

    // The master's config: the UPS MIB readable with the plain community
    // (the default context) and with public@<ups> (that unit's context).
    std::string SnmpdConfig(const std::vector<std::string>& units) const {
        // The access chain runs from community to security name, from there to the group readers,
        // and from the group to the view ups, which holds the UPS MIB alone. Queries are accepted
        // on the loopback address only.
        std::string conf = "agentaddress udp:127.0.0.1:" + std::to_string(agentPort) +
                           "\nmaster agentx\nagentxsocket " + Socket() +
                           "\nagentxperms 0700 0700\ndontLogTCPWrappersConnects yes\nview ups included " + kMib +
                           "\ncom2sec plain 127.0.0.1 public\ngroup readers v2c plain\n";
        for (const std::string& u : units) {
            // The security name gets underscores for hyphens, while the context and the community
            // keep the unit's real name: com1-3 has the security name seccom1_3 and the community
            // public@com1-3.
            std::string sec = "sec" + u;
            for (char& c : sec)
                if (c == '-') c = '_';
            conf += "com2sec -Cn " + u + " " + sec + " 127.0.0.1 public@" + u + "\ngroup readers v2c " + sec + "\n";
        }
        // An empty context matched as a prefix fits any context, so this one rule covers the
        // default context and the units' contexts. It grants reading only. The trap sink's
        // community has to be the one snmptrapd.conf accepts.
        conf += "access readers \"\" any noauth prefix ups none none\ntrap2sink 127.0.0.1:" + std::to_string(trapPort) +
                " public\n";
        return conf;
    }
    // One entry of the lines list; the indentation is part of the YAML. With a cycle of 200 ms and
    // a max age of 8 s, a silent unit keeps its last readings for about 40 cycles before it is
    // past its age.
    static std::string Line(const std::string& name, int port, const std::string& table, int address,
                            const std::string& description = "") {
        return "  - name: " + name + "\n    port: " + std::to_string(port) + "\n    table: " + table +
               "\n    addresses: " + std::to_string(address) + "\n    every: 200ms\n    max_age: 8s\n" +
               (description.empty() ? "" : "    description: " + description + "\n");
    }
    // Units are named by line and address, hence com1-3 and com2-1 in the tests. The port numbers
    // 1, 2 and 4 must match those the servers get in SetUp. An empty snmpSection leaves the
    // section out altogether.
    std::string ServeConfig(const std::string& snmpSection) const {
        return "site: lab\ncollector: host-a\nhost: " + std::string(VARNEX_SOURCE_DIR) + "\nlines:\n" +
               Line("com1", 1, "upsnxr.ini", 3, "Hall 1 UPS") + Line("com2", 2, "scantak_3c.ini", 1) +
               Line("com4", 4, "batteryadu.ini", 1) + snmpSection;
    }
    // Ends with a complete line at the section's own indentation, so a test can append another key
    // such as default_ups.
    std::string SnmpSection() const { return "snmp:\n  agentx: " + Socket() + "\n  ping_interval: 1s\n"; }

    // Separate from SetUp so that the restart test brings the master back with the same config,
    // port and socket. It runs in the foreground, so the Process object holds snmpd itself, and -C
    // with -c keeps the machine's own snmpd configuration out.
    bool StartSnmpd() {
        return snmpd.Start({"/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c", dir.path() + "/snmpd.conf"},
                           dir.path() + "/snmpd.log", {{"SNMP_PERSISTENT_DIR", dir.path() + "/snmpd-state"}});
    }

    void SetUp() override {
        snmpget = varnex::test::FindProgram({"/usr/bin/snmpget"});
        snmpwalk = varnex::test::FindProgram({"/usr/bin/snmpwalk"});
        const std::string master = varnex::test::FindProgram({"/usr/sbin/snmpd"});
        const std::string trapDaemon = varnex::test::FindProgram({"/usr/sbin/snmptrapd"});
        // Without the programs the test is skipped, not failed. TearDown still runs after a skip
        // in SetUp, so stopping processes that never started has to be harmless.
        if (snmpget.empty() || snmpwalk.empty() || master.empty() || trapDaemon.empty())
            GTEST_SKIP() << "snmpd, snmptrapd or the snmp tools are not installed";
        // Written for the sake of its folder: the servers create their terminals in com, and
        // VARNEX_COM_DIR points the collector there.
        dir.Write("com/.keep", "");
        // Only the two UPS units get a community. The battery monitor on com4 is polled too but
        // has no context to be read through.
        dir.Write("snmpd.conf", SnmpdConfig({"com1-3", "com2-1"}));
        dir.Write("snmptrapd.conf", "authCommunity log public\n");
        // The numbers are the ports in ServeConfig, and the order is relied on as well: servers[1]
        // is the unit on com2, which a test stops and starts again.
        const std::pair<varnex::sim::DeviceModel*, int> lines[] = {{&nxr, 1}, {&text, 2}, {&battery, 4}};
        for (const auto& line : lines) {
            servers.push_back(std::make_unique<varnex::sim::PtyServer>(*line.first, dir.path() + "/com", line.second));
            ASSERT_TRUE(servers.back()->Start()) << servers.back()->Error();
        }
        // Listening before the master and the collector start, because a trap sent over UDP to a
        // port nobody has open is lost.
        ASSERT_TRUE(trapd.Start({trapDaemon, "-f", "-On", "-Lf", Traps(), "-C", "-c", dir.path() + "/snmptrapd.conf",
                                 "udp:127.0.0.1:" + std::to_string(trapPort)},
                                dir.path() + "/snmptrapd.out", {{"SNMP_PERSISTENT_DIR", dir.path() + "/trapd-state"}}));
        ASSERT_TRUE(StartSnmpd());
        // Started last, when the terminals exist and the master has been launched. The config's
        // path is kept by the collector, and the reload test rewrites that same file.
        ASSERT_TRUE(serve.Start({VARNEX_CLI, "serve", "--config", dir.Write("serve.yaml", ServeConfig(SnmpSection()))},
                                dir.path() + "/serve.log",
                                {{"VARNEX_COM_DIR", dir.path() + "/com"},
                                 {"SNMP_PERSISTENT_DIR", dir.path() + "/subagent-state"}}));
        // Output source 3 means normal, which takes a real reading from the unit. Waiting for it
        // in both contexts means a test starts from known readings and not from a unit still to be
        // polled.
        for (const char* ups : {"com1-3", "com2-1"})
            ASSERT_TRUE(Eventually([&] { return Number(Get(ups, {kMib + ".1.4.1.0"}), kMib + ".1.4.1.0") == 3; }))
                << ups << "\n"
                << serve.Log() << snmpd.Log();
    }
    void TearDown() override {
        serve.Stop();
        snmpd.Stop();
        trapd.Stop();
        for (auto& s : servers) s->Stop();
        // Printed here because the logs lie in the temporary folder, which goes away with the
        // fixture.
        if (HasFailure()) std::cerr << "--- collector log ---\n" << serve.Log() << "--- snmpd ---\n" << snmpd.Log();
    }

    // Must give exactly the names that SnmpdConfig maps: "" leads to the default context, and
    // com1-3 to public@com1-3.
    std::string Community(const std::string& ups) const { return ups.empty() ? "public" : "public@" + ups; }
    std::map<std::string, std::string> Get(const std::string& ups, const std::vector<std::string>& oids) {
        // Two seconds and one retry bound the wait when the master is down, so Eventually can keep
        // calling this. The exit status is not used: a failed request shows as missing OIDs in the
        // map.
        std::vector<std::string> argv = {snmpget, "-v2c", "-c", Community(ups), "-On", "-t", "2", "-r", "1",
                                         "127.0.0.1:" + std::to_string(agentPort)};
        argv.insert(argv.end(), oids.begin(), oids.end());
        std::string out;
        RunProgram(argv, &out);
        return ParseVars(out);
    }
    std::map<std::string, std::string> Walk(const std::string& ups, std::string* raw = nullptr) {
        std::string out;
        RunProgram({snmpwalk, "-v2c", "-c", Community(ups), "-On", "-t", "2", "-r", "1",
                    "127.0.0.1:" + std::to_string(agentPort), kMib},
                   &out);
        if (raw) *raw = out;
        return ParseVars(out);
    }
    // The alarm table's descriptions now.
    std::vector<std::string> Alarms(const std::string& ups) {
        std::vector<std::string> alarms;
        // The dot appended to the column's OID limits the match to rows of that column. The values
        // come back as numeric OIDs with a leading dot, the form the alarm constants have.
        for (const auto& v : Walk(ups))
            if (v.first.rfind(kAlarmDescr + ".", 0) == 0) alarms.push_back(v.second);
        return alarms;
    }
    bool HasAlarm(const std::string& ups, const std::string& alarm) {
        const auto all = Alarms(ups);
        return std::find(all.begin(), all.end(), alarm) != all.end();
    }
    // The traps snmptrapd wrote: each record one line of its varbinds.
    std::vector<std::string> TrapLines() {
        // The file is opened afresh on each call and so includes what snmptrapd has appended
        // since. Only lines holding the trap's identity OID are kept, which drops the header line
        // written for each trap.
        std::ifstream in(Traps());
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            if (l.find(".1.3.6.1.6.3.1.1.4.1.0") != std::string::npos) lines.push_back(l);
        return lines;
    }
    // Traps of `trap` for `ups`, with `also` in them when given.
    size_t CountTraps(const std::string& trap, const std::string& ups, const std::string& also = "") {
        // The tab after the trap's OID ends the match there, so .2.1 is not found in a longer
        // number such as .2.10. The quotes do the same for the unit: "com1-3" does not match
        // "com1-30".
        size_t n = 0;
        for (const std::string& l : TrapLines())
            if (l.find("OID: " + trap + "\t") != std::string::npos && l.find("\"" + ups + "\"") != std::string::npos &&
                (also.empty() || l.find("OID: " + also) != std::string::npos))
                ++n;
        return n;
    }
};

}  // namespace

TEST_F(Snmp, EachUnitsContextGivesItsReadingsInTheMibsUnits) {
    {
        SCOPED_TRACE("upsnxr.ini, three phases: Volts whole, current and frequency in tenths, minutes, percent");
        const auto v = Walk("com1-3");
        EXPECT_EQ(v.at(kIdentName), "com1-3");
        EXPECT_EQ(v.at(kMib + ".1.1.6.0"), "Hall 1 UPS");
        EXPECT_EQ(Number(v, kMib + ".1.3.2.0"), 3);  // upsInputNumLines
        EXPECT_NEAR(Number(v, kMib + ".1.3.3.1.3.1"), 220.5, 1.5);  // upsInputVoltage.1
        EXPECT_NEAR(Number(v, kMib + ".1.3.3.1.3.2"), 221.3, 1.5);
        // Tenths of a hertz: 500 stands for 50.0 Hz.
        EXPECT_NEAR(Number(v, kMib + ".1.3.3.1.2.1"), 500, 1);  // upsInputFrequency, 0.1 Hz
        EXPECT_EQ(Number(v, kMib + ".1.4.3.0"), 3);  // upsOutputNumLines
        EXPECT_NEAR(Number(v, kMib + ".1.4.4.1.2.1"), 220, 1.5);  // upsOutputVoltage.1
        EXPECT_NEAR(Number(v, kMib + ".1.4.4.1.5.1"), 28, 1);  // upsOutputPercentLoad.1
        EXPECT_NEAR(Number(v, kMib + ".1.4.2.0"), 500, 1);  // upsOutputFrequency
        EXPECT_EQ(Number(v, kMib + ".1.2.4.0"), 100);  // upsEstimatedChargeRemaining
        EXPECT_EQ(Number(v, kMib + ".1.2.3.0"), 66);  // upsEstimatedMinutesRemaining
        // Tenths of a volt: 5400 is 540 V, and the tolerance of 30 is 3 V.
        EXPECT_NEAR(Number(v, kMib + ".1.2.5.0"), 5400, 30);  // upsBatteryVoltage, 0.1 V DC
        EXPECT_EQ(Number(v, kMib + ".1.2.1.0"), 2);  // batteryNormal
        EXPECT_EQ(Number(v, kMib + ".1.2.2.0"), 0);  // not on battery
        EXPECT_EQ(Number(v, kMib + ".1.4.1.0"), 3);  // upsOutputSource normal
        EXPECT_EQ(v.at(kMib + ".1.6.1.0"), "0");     // no alarm
    }
    {
        SCOPED_TRACE("scantak_3c.ini, one phase");
        const auto v = Walk("com2-1");
        EXPECT_EQ(v.at(kIdentName), "com2-1");
        EXPECT_EQ(Number(v, kMib + ".1.3.2.0"), 1);
        EXPECT_NEAR(Number(v, kMib + ".1.3.3.1.3.1"), 220.6, 1);
        // A unit with one phase must have no second row at all, not a row of zeros.
        EXPECT_EQ(v.count(kMib + ".1.3.3.1.3.2"), 0u);
        EXPECT_NEAR(Number(v, kMib + ".1.4.4.1.5.1"), 22, 1.01);
        EXPECT_NEAR(Number(v, kMib + ".1.4.2.0"), 500.5, 1);
        EXPECT_EQ(Number(v, kMib + ".1.9.3.0"), 220);  // upsConfigOutputVoltage
    }
    // The plain community reads the default UPS (the first); the battery monitor is no UPS.
    EXPECT_EQ(Get("", {kIdentName})[kIdentName], "com1-3");
    // The column exists but has no ninth line, so the answer is "No Such Instance"; "No Such
    // Object" would mean that nothing is registered there.
    const auto none = Get("", {kMib + ".1.3.3.1.3.9"});
    EXPECT_EQ(none.begin()->second.rfind("No Such Instance", 0), 0u) << none.begin()->second;
}

TEST_F(Snmp, OnBatteryThenLowBatteryRaiseAlarmsAndTrapsOncePerChange) {
    Faults f;
    f.supply = UpsSupply::kOnBattery;
    nxr.SetFaults(f);
    EXPECT_TRUE(Eventually([&] { return HasAlarm("com1-3", kOnBattery); })) << Walk("com1-3").size();
    EXPECT_EQ(Number(Get("com1-3", {kMib + ".1.4.1.0"}), kMib + ".1.4.1.0"), 5);  // battery
    // Alarm table and trap log are filled separately, so seeing the alarm does not mean the trap
    // is written yet; hence a second wait.
    EXPECT_TRUE(Eventually([&] { return CountTraps(kTrapOnBattery, "com1-3") == 1; }));
    f.supply = UpsSupply::kLowBattery;
    nxr.SetFaults(f);
    // Low battery joins the on-battery alarm and does not replace it: both rows must be present in
    // the same state.
    EXPECT_TRUE(Eventually([&] { return HasAlarm("com1-3", kLowBattery) && HasAlarm("com1-3", kOnBattery); }));
    EXPECT_EQ(Number(Get("com1-3", {kMib + ".1.2.1.0"}), kMib + ".1.2.1.0"), 3);  // batteryLow
    EXPECT_TRUE(Eventually([&] { return CountTraps(kTrapAdded, "com1-3", kLowBattery) == 1; }));
    // The other unit is untouched.
    EXPECT_TRUE(Alarms("com2-1").empty());
    nxr.ClearFaults();
    // Clearing the fault must empty the table, and each of the two alarms then gets a removed trap
    // of its own.
    EXPECT_TRUE(Eventually([&] { return Alarms("com1-3").empty(); }));
    EXPECT_TRUE(Eventually([&] { return CountTraps(kTrapRemoved, "com1-3", kLowBattery) == 1; }));
    EXPECT_TRUE(Eventually([&] { return CountTraps(kTrapRemoved, "com1-3", kOnBattery) == 1; }));
    // Once per change: cycles that kept the state sent nothing more.
    EXPECT_EQ(CountTraps(kTrapOnBattery, "com1-3"), 1u);
    // Counted again at the end, because the first checks only saw the count reach 1. With a poll
    // every 200 ms, a trap repeated per cycle would have pushed it higher by now.
    EXPECT_EQ(CountTraps(kTrapAdded, "com1-3", kLowBattery), 1u);
    EXPECT_EQ(CountTraps(kTrapAdded, "com2-1"), 0u);
}

TEST_F(Snmp, AStoppedUnitIsCommunicationsLostWithNoReadings) {
    const std::string voltage = kMib + ".1.3.3.1.3.1";
    // Proves that the voltage was there, so its absence later is caused by the stop.
    ASSERT_GT(Number(Get("com2-1", {voltage}), voltage), 200);
    servers[1]->Stop();
    // The alarm comes only once the last readings pass the 8 s max age, so this wait is much
    // longer than a polling cycle.
    EXPECT_TRUE(Eventually([&] { return HasAlarm("com2-1", kCommunicationsLost); }));
    const auto v = Walk("com2-1");
    EXPECT_EQ(v.count(voltage), 0u);
    EXPECT_EQ(v.count(kMib + ".1.2.4.0"), 0u);
    // The name comes from the config, not from the unit, so it stays readable while the readings
    // are gone.
    EXPECT_EQ(v.at(kIdentName), "com2-1");
    EXPECT_EQ(Get("com2-1", {voltage})[voltage].rfind("No Such Instance", 0), 0u);
    EXPECT_TRUE(Eventually([&] { return CountTraps(kTrapAdded, "com2-1", kCommunicationsLost) == 1; }));
    EXPECT_FALSE(HasAlarm("com1-3", kCommunicationsLost));
    // The same server object starts again on the same port, and the collector has to find the unit
    // without being restarted itself.
    ASSERT_TRUE(servers[1]->Start()) << servers[1]->Error();
    EXPECT_TRUE(Eventually([&] { return Number(Get("com2-1", {voltage}), voltage) > 200; }));
    EXPECT_TRUE(Eventually([&] { return CountTraps(kTrapRemoved, "com2-1", kCommunicationsLost) == 1; }));
}

TEST_F(Snmp, TheSubagentComesBackAfterTheMasterRestarts) {
    snmpd.Stop();
    // With no master running nothing answers, and Get returns an empty map. Looking up a missing
    // key with [] gives "", which also differs from the name.
    EXPECT_TRUE(Get("com1-3", {kIdentName}).empty() || Get("com1-3", {kIdentName})[kIdentName] != "com1-3");
    ASSERT_TRUE(StartSnmpd());
    // The collector was not touched, so an answer here means it connected to the new master and
    // registered again. The contexts are checked one by one, as each could come back without the
    // others.
    EXPECT_TRUE(Eventually([&] { return Get("com1-3", {kIdentName})[kIdentName] == "com1-3"; })) << snmpd.Log();
    EXPECT_TRUE(Eventually([&] { return Get("com2-1", {kIdentName})[kIdentName] == "com2-1"; }));
    EXPECT_EQ(Get("", {kIdentName})[kIdentName], "com1-3");
}

TEST_F(Snmp, AReloadTakesTheSectionAwayAndBackWithANewDefault) {
    dir.Write("serve.yaml", ServeConfig(""));
    serve.Signal(SIGHUP);
    // "No Such Object" shows that the registration itself is gone; with the context still served,
    // a missing value would read "No Such Instance". An empty reply does not satisfy the condition
    // either.
    EXPECT_TRUE(Eventually([&] { return Get("com1-3", {kIdentName})[kIdentName].rfind("No Such Object", 0) == 0; }))
        << Get("com1-3", {kIdentName})[kIdentName];
    dir.Write("serve.yaml", ServeConfig(SnmpSection() + "  default_ups: com2-1\n"));
    serve.Signal(SIGHUP);
    // Only the plain community moves to the new default. The unit's own context, checked next,
    // still leads to com1-3.
    EXPECT_TRUE(Eventually([&] { return Get("", {kIdentName})[kIdentName] == "com2-1"; })) << serve.Log();
    EXPECT_EQ(Get("com1-3", {kIdentName})[kIdentName], "com1-3");
}

// A second collector on the same master is refused every context the first
// holds; when the first goes it asks again and serves them, and stops cleanly.
TEST_F(Snmp, ARefusedRegistrationIsAskedForAgainOnceTheContextIsFree) {
    varnex::test::TempDir otherDir;
    // This folder stays without terminals, so the second collector's units can never answer. That
    // makes its data easy to tell from the first one's.
    otherDir.Write("com/.keep", "");
    varnex::test::Process second;
    // It gets the same config and the same master socket, hence the same context names, which is
    // what makes the registrations collide.
    ASSERT_TRUE(second.Start({VARNEX_CLI, "serve", "--config", otherDir.Write("serve.yaml", ServeConfig(SnmpSection()))},
                             otherDir.path() + "/serve.log",
                             {{"VARNEX_COM_DIR", otherDir.path() + "/com"},
                              {"SNMP_PERSISTENT_DIR", otherDir.path() + "/subagent-state"}}));
    // Waiting for the refusal in the log matters: only then does serving the contexts later prove
    // that the second collector asked again.
    EXPECT_TRUE(Eventually([&] { return second.Log().find("refused the UPS MIB in context \"com1-3\"") != std::string::npos; }))
        << second.Log();
    EXPECT_EQ(Number(Get("com1-3", {kMib + ".1.4.1.0"}), kMib + ".1.4.1.0"), 3);  // still the first's readings
    // Frees the contexts. The second collector gets no signal about it from the test and has to
    // take them over by its own repeated attempts.
    serve.Stop();
    // The second's units have no line: communications lost in every context, the default one too.
    for (const char* ups : {"com1-3", "com2-1", ""})
        EXPECT_TRUE(Eventually([&] { return Get(ups, {kIdentName})[kIdentName] == (*ups ? ups : "com1-3"); }) &&
                    Eventually([&] { return HasAlarm(ups, kCommunicationsLost); }))
            << ups << "\n" << second.Log() << snmpd.Log();
    second.Signal(SIGTERM);
    // Exit status 0 within 60 s is the clean stop; a crash or a kill by the signal would give
    // something else.
    EXPECT_EQ(second.Wait(60000), 0) << second.Log();
}
