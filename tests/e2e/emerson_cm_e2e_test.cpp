// The binary-bus air-conditioner end to end: the four calls of the shared
// library against the simulated unit on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/PtyServer.h"
#include "sim/models/EmersonCmModel.h"
#include "support/TempDir.h"
#include "varnex/varnex.h"

using varnex::sim::EmersonCmModel;
using varnex::sim::Faults;
using varnex::sim::PtyServer;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class EmersonEndToEnd : public ::testing::Test {
protected:
    varnex::test::TempDir host;
    EmersonCmModel model;
    std::unique_ptr<PtyServer> server;
    const char* table = "emerson_cm.ini";
    int port = 12;

    void SetUp() override {
        const std::string shipped = Slurp(std::string(VARNEX_CONFIG_DIR) + "/emerson_cm.ini");
        ASSERT_FALSE(shipped.empty());
        host.Write("config/emerson_cm.ini", shipped);
        host.Write("com/.keep", "");
        setenv("VARNEX_COM_DIR", (host.path() + "/com").c_str(), 1);
        server = std::make_unique<PtyServer>(model, host.path() + "/com", port);
        ASSERT_TRUE(server->Start()) << server->Error();
        ASSERT_EQ(1, DLL_VarnexInit(host.path().c_str(), table, port, 0, 9600, 8, 0, 0, 0));
    }
    void TearDown() override {
        DLL_VarnexUnInit(host.path().c_str(), table, port);
        server->Stop();
        unsetenv("VARNEX_COM_DIR");
    }
    int Read(int address, const std::string& signal, std::string* text = nullptr) {
        char value[VARNEX_VALUE_MAX + 1] = {};
        int rc = DLL_VarnexRead(host.path().c_str(), table, port, address, signal.c_str(), value, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        if (text) *text = value;
        return rc;
    }
    int Set(int address, const std::string& signal) {
        char value[VARNEX_VALUE_MAX + 1] = {};
        return DLL_VarnexSet(host.path().c_str(), table, port, address, signal.c_str(), value, 0, 0,
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
};

TEST_F(EmersonEndToEnd, ADataExchangeEndsAtItsTwentyNinthByte) {
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    ASSERT_EQ(0, Read(2, "cmd-4", &text));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(std::to_string(model.ReadingsOf(2).temperatureSetPoint), text);
    ASSERT_EQ(0, Read(2, "cmd-22", &text));
    EXPECT_EQ(std::to_string(model.ReadingsOf(2).returnTemperature), text);
    EXPECT_EQ(2u, server->RequestsServed()) << "every read talks to the unit";
}

TEST_F(EmersonEndToEnd, EveryReadSignalOfTheShippedTableReads) {
    for (int n : {4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27,
                  28, 30, 31, 32, 33}) {
        std::string text;
        ASSERT_EQ(0, Read(7, "cmd-" + std::to_string(n), &text)) << n;
        EXPECT_FALSE(text.empty()) << n;
    }
}

TEST_F(EmersonEndToEnd, ASetSwitchesTheUnitOffAndANakChangesNothing) {
    std::string text;
    ASSERT_EQ(0, Read(5, "cmd-6", &text));
    EXPECT_EQ("1", text);
    EXPECT_EQ(0, Set(5, "cmd-41"));
    EXPECT_FALSE(model.Units().ReadingsOf(5).on);
    ASSERT_EQ(0, Read(5, "cmd-6", &text));
    EXPECT_EQ("0", text);

    Faults nak;
    nak.rtn = "15";
    model.SetFaults(nak);
    EXPECT_EQ(0, Set(5, "cmd-40")) << "the host is not told";
    EXPECT_EQ(50209, Read(5, "cmd-40")) << "a read of the control section is";
    EXPECT_FALSE(model.Units().ReadingsOf(5).on);
    model.ClearFaults();
    EXPECT_EQ(0, Set(5, "cmd-40"));
    EXPECT_TRUE(model.Units().ReadingsOf(5).on);
}

TEST_F(EmersonEndToEnd, AWrongSumIsRefused) {
    Faults bad;
    bad.badChecksum = true;
    model.SetFaults(3, bad);
    EXPECT_EQ(50205, Read(3, "cmd-5"));
    std::string text;
    EXPECT_EQ(0, Read(4, "cmd-5", &text));
    EXPECT_EQ(std::to_string(model.ReadingsOf(4).humiditySetPoint), text);
    EXPECT_EQ(-1, Read(21, "cmd-5")) << "no slot for address 21";
}

}  // namespace
