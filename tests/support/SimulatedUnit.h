// One type end to end: its shipped command table in a fresh host folder, its
// simulator on a pseudo-terminal linked as the COM port of the host's com
// folder (VARNEX_COM_DIR), and an instance made through the four calls of
// the shared library. `UnitOnALine` is the same as a test fixture.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/PtyServer.h"
#include "support/ShippedTable.h"
#include "support/TempDir.h"
#include "varnex/varnex.h"

namespace varnex::test {

// The test's own thread starts and stops it; while it is started, Read and Set
// may be called from any thread (they go through the exports).
class SimulatedUnit {
public:
    SimulatedUnit() = default;
    SimulatedUnit(const SimulatedUnit&) = delete;
    SimulatedUnit& operator=(const SimulatedUnit&) = delete;
    ~SimulatedUnit() { Stop(); }

    // Ships `name`, serves `model` on port `number` of the host's com folder
    // (paced as `pacing` says) and creates the instance at `baud`.
    ::testing::AssertionResult Start(const std::string& name, sim::DeviceModel& model, int number,
                                     int baud = 9600, const sim::LinePacing& pacing = sim::LinePacing{}) {
        table = name;
        port = number;
        tableText = ShippedTableText(table);
        if (tableText.empty()) return ::testing::AssertionFailure() << "no shipped " << table;
        host.Write("config/" + table, tableText);
        host.Write("com/.keep", "");
        setenv("VARNEX_COM_DIR", (host.path() + "/com").c_str(), 1);
        server = std::make_unique<sim::PtyServer>(model, host.path() + "/com", port, pacing);
        if (!server->Start()) return ::testing::AssertionFailure() << server->Error();
        m_bStarted = true;
        if (DLL_VarnexInit(host.path().c_str(), table.c_str(), port, 0, baud, 8, 0, 0, 0) != 1)
            return ::testing::AssertionFailure() << "Init of " << table << " failed";
        return ::testing::AssertionSuccess();
    }
    // Destroys the instance, stops the simulator and forgets the com folder.
    void Stop() {
        if (m_bStarted) DLL_VarnexUnInit(host.path().c_str(), table.c_str(), port);
        m_bStarted = false;
        if (server) server->Stop();
        unsetenv("VARNEX_COM_DIR");
    }
    // The shipped table's text also under `name`, for a second instance.
    void ShipAs(const std::string& name) { host.Write("config/" + name, tableText); }

    // A read into a zeroed buffer; the value in *value.
    int Read(int address, const std::string& signal, std::string* value = nullptr) {
        char buffer[VARNEX_VALUE_MAX + 1] = {};
        return ReadInto(buffer, address, signal, value);
    }
    // A read into a buffer that starts with what *value holds, so that a test
    // sees whether the driver left it alone.
    int ReadOver(int address, const std::string& signal, std::string* value) {
        char buffer[VARNEX_VALUE_MAX + 1] = {};
        std::snprintf(buffer, sizeof buffer, "%s", value->c_str());
        return ReadInto(buffer, address, signal, value);
    }
    // A set with `value` as the host's text.
    int Set(int address, const std::string& signal, const char* value = "") {
        char buffer[VARNEX_VALUE_MAX + 1] = {};
        std::snprintf(buffer, sizeof buffer, "%s", value);
        return DLL_VarnexSet(host.path().c_str(), table.c_str(), port, address, signal.c_str(), buffer, 0, 0,
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }

    TempDir host;
    std::unique_ptr<sim::PtyServer> server;
    std::string table;
    int port = 0;
    std::string tableText;  // the shipped table

private:
    int ReadInto(char* buffer, int address, const std::string& signal, std::string* value) {
        int rc = DLL_VarnexRead(host.path().c_str(), table.c_str(), port, address, signal.c_str(), buffer, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        if (value) *value = buffer;
        return rc;
    }

    bool m_bStarted = false;
};

// A fixture holding one simulated unit: SetUp starts it, TearDown stops it.
template <class Base = ::testing::Test>
class UnitOnALine : public Base, protected SimulatedUnit {
protected:
    void TearDown() override { Stop(); }
};

}  // namespace varnex::test
