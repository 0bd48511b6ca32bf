// The STX/ETX air-conditioner end to end: the four calls of the shared
// library against the simulated unit on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/PtyServer.h"
#include "sim/models/SdaIiModel.h"
#include "support/TempDir.h"
#include "varnex/varnex.h"

using varnex::sim::Faults;
using varnex::sim::PtyServer;
using varnex::sim::SdaIiModel;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SdaEndToEnd : public ::testing::Test {
protected:
    varnex::test::TempDir host;
    SdaIiModel model;
    std::unique_ptr<PtyServer> server;
    const char* table = "sda_ii.ini";
    int port = 11;

    void SetUp() override {
        const std::string shipped = Slurp(std::string(VARNEX_CONFIG_DIR) + "/sda_ii.ini");
        ASSERT_FALSE(shipped.empty());
        host.Write("config/sda_ii.ini", shipped);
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

TEST_F(SdaEndToEnd, AStatusExchangeServesTheOtherStatusSignals) {
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    ASSERT_EQ(0, Read(3, "cmd-1", &text));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1500)) << "the answer is whole at its 25th byte";
    EXPECT_EQ(std::to_string(model.ReadingsOf(3).returnTemperature), text);

    const uint64_t served = server->RequestsServed();
    ASSERT_EQ(0, Read(3, "cmd-2", &text));
    EXPECT_EQ(std::to_string(model.ReadingsOf(3).returnHumidity), text);
    ASSERT_EQ(0, Read(3, "cmd-35", &text));
    EXPECT_EQ(8u, text.size());
    EXPECT_EQ(served, server->RequestsServed()) << "served from the held answer";
    ASSERT_EQ(0, Read(3, "cmd-37", &text));
    EXPECT_EQ(std::to_string(model.ReadingsOf(3).supplyTemperature), text);
    EXPECT_EQ(served + 1, server->RequestsServed());
}

TEST_F(SdaEndToEnd, EverySignalOfTheShippedTableReads) {
    for (int n = 1; n <= 42; ++n) {
        std::string text;
        ASSERT_EQ(0, Read(20, "cmd-" + std::to_string(n), &text)) << n;
        EXPECT_FALSE(text.empty()) << n;
    }
}

TEST_F(SdaEndToEnd, ASetSwitchesTheUnitOff) {
    std::string text;
    ASSERT_EQ(0, Read(9, "cmd-1"));
    ASSERT_EQ(0, Read(9, "cmd-3", &text));
    EXPECT_EQ("1", text);
    EXPECT_EQ(0, Set(9, "cmd-50"));
    EXPECT_FALSE(model.Units().ReadingsOf(9).on);
    EXPECT_TRUE(model.Units().ReadingsOf(8).on);
    ASSERT_EQ(0, Read(9, "cmd-1"));
    ASSERT_EQ(0, Read(9, "cmd-3", &text));
    EXPECT_EQ("0", text);
    EXPECT_EQ(0, Set(9, "cmd-49"));
    EXPECT_TRUE(model.Units().ReadingsOf(9).on);
}

TEST_F(SdaEndToEnd, AWrongSumCheckIsRefusedAndTheHeldAnswerServes) {
    std::string good;
    ASSERT_EQ(0, Read(4, "cmd-1", &good));
    Faults bad;
    bad.badChecksum = true;
    model.SetFaults(bad);
    EXPECT_EQ(50205, Read(4, "cmd-1"));
    EXPECT_EQ(50205, Read(4, "cmd-38"));
    model.ClearFaults();
    std::string text;
    EXPECT_EQ(0, Read(4, "cmd-2", &text));
    EXPECT_EQ(std::to_string(model.ReadingsOf(4).returnHumidity), text);
    EXPECT_EQ(-1, Read(21, "cmd-1")) << "no slot for address 21";
}

}  // namespace
