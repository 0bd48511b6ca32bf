// Every device family through the four calls of the shared library over a
// serial device server: ser2net, started here, serves the simulator's
// pseudo-terminal on a raw TCP port or an RFC 2217 port, and the port map
// (VARNEX_PORTS) sends the instance's port number there. The same reads and
// sets give the same values and codes as over the pseudo-terminal itself,
// and the reconnection of a gone line holds over the network.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "support/Ser2net.h"
#include "support/ShippedTable.h"
#include "support/TempDir.h"
#include "varnex/varnex.h"

using varnex::test::Ser2net;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPort = 31;

enum class LineKind { kTerminal, kRaw, kRfc2217 };
const char* LineKindName(LineKind k) {
    return k == LineKind::kTerminal ? "terminal" : k == LineKind::kRaw ? "raw TCP" : "RFC 2217";
}

// One unit of a type: its simulator on a pseudo-terminal, reached directly
// (the terminal linked as comN) or only through ser2net (the link removed,
// so a port that fell back to the local line would find nothing).
class Unit {
public:
    ~Unit() {
        if (m_bInited) DLL_VarnexUnInit(host.path().c_str(), table.c_str(), kPort);
        server.Stop();
        if (sim) sim->Stop();
        unsetenv("VARNEX_COM_DIR");
        unsetenv("VARNEX_PORTS");
    }

    ::testing::AssertionResult Start(const std::string& name, LineKind kind, int baud = 9600) {
        table = name;
        model = varnex::sim::CreateModel(table);
        if (!model) return ::testing::AssertionFailure() << "no model of " << table;
        tableText = varnex::test::ShippedTableText(table);
        host.Write("config/" + table, tableText);
        host.Write("com/.keep", "");
        setenv("VARNEX_COM_DIR", (host.path() + "/com").c_str(), 1);
        unsetenv("VARNEX_PORTS");
        sim = std::make_unique<varnex::sim::PtyServer>(*model, host.path() + "/com", kPort);
        if (!sim->Start()) return ::testing::AssertionFailure() << sim->Error();
        if (kind != LineKind::kTerminal) {
            server.Serve(sim->TerminalPath(), kind == LineKind::kRaw ? Ser2net::kRaw : Ser2net::kRfc2217);
            if (!server.Start()) return ::testing::AssertionFailure() << server.Error();
            std::remove(sim->LinkPath().c_str());
            setenv("VARNEX_PORTS", host.Write("ports", std::to_string(kPort) + " " + server.Url(0) + "\n").c_str(), 1);
        }
        if (DLL_VarnexInit(host.path().c_str(), table.c_str(), kPort, 0, baud, 8, 0, 0, 0) != 1)
            return ::testing::AssertionFailure()
                   << "Init of " << table << " over " << LineKindName(kind) << " failed";
        m_bInited = true;
        return ::testing::AssertionSuccess();
    }
    int Read(int address, const std::string& signal, std::string* value = nullptr) {
        char buffer[VARNEX_VALUE_MAX + 1] = {};
        if (value) std::snprintf(buffer, sizeof buffer, "%s", value->c_str());
        int rc = DLL_VarnexRead(host.path().c_str(), table.c_str(), kPort, address, signal.c_str(), buffer, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        if (value) *value = buffer;
        return rc;
    }
    int Set(int address, const std::string& signal, const char* value) {
        char buffer[VARNEX_VALUE_MAX + 1] = {};
        std::snprintf(buffer, sizeof buffer, "%s", value);
        return DLL_VarnexSet(host.path().c_str(), table.c_str(), kPort, address, signal.c_str(), buffer, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 0, 0, 0, 0);
    }

    varnex::test::TempDir host;
    std::string table, tableText;
    std::unique_ptr<varnex::sim::DeviceModel> model;
    std::unique_ptr<varnex::sim::PtyServer> sim;
    Ser2net server;

private:
    bool m_bInited = false;
};

struct Family {
    const char* table;
    int address;
    const char* setSignal;  // nullptr: the type has no set
    const char* setValue;
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.table; }

// Every signal of the table read, the set (when the type has one), every
// signal read again: "code value" per step.
std::vector<std::string> WholeTable(Unit& unit, const Family& f) {
    std::vector<std::string> steps;
    const std::vector<std::string> signals = varnex::test::SignalSections(unit.tableText);
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& signal : signals) {
            std::string value;
            int code = unit.Read(f.address, signal, &value);
            steps.push_back(signal + " " + std::to_string(code) + " \"" + value + "\"");
        }
        if (pass == 0 && f.setSignal != nullptr)
            steps.push_back(std::string("set ") + f.setSignal + " " +
                            std::to_string(unit.Set(f.address, f.setSignal, f.setValue)));
    }
    return steps;
}

class OverTheNetwork : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override { setenv("VARNEX_LOG", "off", 0); }
};

TEST_P(OverTheNetwork, BothKindsOfLineGiveTheTerminalsValuesAndCodes) {
    const Family& f = GetParam();
    std::vector<std::string> local;
    {
        Unit unit;
        ASSERT_TRUE(unit.Start(f.table, LineKind::kTerminal));
        local = WholeTable(unit, f);
    }
    int good = 0;
    for (const std::string& step : local)
        if (step.find(" 0 ") != std::string::npos) ++good;
    ASSERT_GT(good, 0) << "the terminal run reads something";
    for (LineKind kind : {LineKind::kRaw, LineKind::kRfc2217}) {
        Unit unit;
        ASSERT_TRUE(unit.Start(f.table, kind));
        const std::vector<std::string> remote = WholeTable(unit, f);
        ASSERT_EQ(local.size(), remote.size());
        for (size_t i = 0; i < local.size(); ++i) EXPECT_EQ(local[i], remote[i]) << LineKindName(kind);
        EXPECT_GT(unit.sim->RequestsServed(), 0u) << "the unit was reached through " << LineKindName(kind);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, OverTheNetwork,
    ::testing::Values(Family{"batteryadu.ini", 3, nullptr, nullptr},       // YD/T 1363.3
                      Family{"upsnxr.ini", 1, nullptr, nullptr},           // YD/T, many groups
                      Family{"scantak_3c.ini", 1, "cmd-20", ""},           // text line
                      Family{"daikin.ini", 1, "cmd-9", "1F"},              // binary air-conditioner
                      Family{"emerson_cm.ini", 16, "cmd-41", ""},          // binary; address byte 0xFF
                      Family{"sk6000.ini", 1, nullptr, nullptr},           // 7-bit frames
                      Family{"sda_ii.ini", 1, nullptr, nullptr}),          // STX/ETX frames
    [](const ::testing::TestParamInfo<Family>& info) {
        std::string name;
        for (const char* p = info.param.table; *p && *p != '.'; ++p) name += *p;
        return name;
    });

// ser2net stopped mid-run and started again, on both kinds of line: while it
// is down, reads that poll give the write code at once and the others are
// served from the last answer; once it is back, service resumes without a new Init.
class ServerLost : public ::testing::TestWithParam<LineKind> {};

TEST_P(ServerLost, CodesWhileDownCacheWhileFreshAndServiceResumes) {
    setenv("VARNEX_LOG", "off", 0);
    Unit unit;
    ASSERT_TRUE(unit.Start("batteryadu.ini", GetParam()));
    std::string polled, cached;
    ASSERT_EQ(0, unit.Read(3, "cmd-3", &polled));
    ASSERT_EQ(0, unit.Read(3, "cmd-4", &cached));

    unit.server.Stop();
    for (int i = 0; i < 3; ++i) {
        std::string text = "untouched";
        // The write's code, not the silent line's: a server that is down is not waited on.
        EXPECT_EQ(50206, unit.Read(3, "cmd-3", &text)) << "poll " << i;
        EXPECT_EQ("untouched", text);
        std::string again;
        EXPECT_EQ(0, unit.Read(3, "cmd-4", &again)) << "the last answer serves while fresh";
        EXPECT_EQ(cached, again);
    }

    ASSERT_TRUE(unit.server.Start()) << unit.server.Error();
    // Tries after a failure are spaced out: the reads go on until one gets through.
    const uint64_t served = unit.sim->RequestsServed();
    auto deadline = Clock::now() + std::chrono::seconds(30);
    int rc = -1;
    std::string text;
    while (rc != 0 && Clock::now() < deadline) {
        rc = unit.Read(3, "cmd-3", &text);
        if (rc != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(0, rc);
    EXPECT_EQ(polled, text);
    EXPECT_EQ(served + 1, unit.sim->RequestsServed());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServerLost, ::testing::Values(LineKind::kRaw, LineKind::kRfc2217),
                         [](const ::testing::TestParamInfo<LineKind>& info) {
                             return std::string(info.param == LineKind::kRaw ? "RawTcp" : "Rfc2217");
                         });

// A map that cannot be read fails Init; it never opens the local port of
// the number instead (here a live simulator is linked as that port).
TEST(PortMapInit, AnUnreadableOrMalformedMapFailsInit) {
    setenv("VARNEX_LOG", "off", 0);
    Unit unit;
    ASSERT_TRUE(unit.Start("batteryadu.ini", LineKind::kTerminal));
    DLL_VarnexUnInit(unit.host.path().c_str(), unit.table.c_str(), kPort);
    setenv("VARNEX_PORTS", (unit.host.path() + "/no-such-map").c_str(), 1);
    EXPECT_EQ(0, DLL_VarnexInit(unit.host.path().c_str(), "batteryadu.ini", kPort, 0, 9600, 8, 0, 0, 0));
    setenv("VARNEX_PORTS", unit.host.Write("bad-map", "31 tcp://127.0.0.1\n").c_str(), 1);
    EXPECT_EQ(0, DLL_VarnexInit(unit.host.path().c_str(), "batteryadu.ini", kPort, 0, 9600, 8, 0, 0, 0));
    setenv("VARNEX_PORTS", unit.host.Write("other-map", "5 tcp://127.0.0.1:4001\n").c_str(), 1);
    EXPECT_EQ(1, DLL_VarnexInit(unit.host.path().c_str(), "batteryadu.ini", kPort, 0, 9600, 8, 0, 0, 0))
        << "a number not in the map opens its local port";
}

}  // namespace
