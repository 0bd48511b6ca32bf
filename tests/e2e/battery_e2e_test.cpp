// The battery monitor end to end: the four calls of the shared library
// against the simulator on a pseudo-terminal, through real termios settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/PtyServer.h"
#include "sim/models/BatteryAduModel.h"
#include "support/SimulatedUnit.h"

using varnex::sim::BatteryAduModel;
using varnex::sim::BatteryReadingsOf;
using varnex::sim::Faults;
using varnex::sim::PtyServer;

namespace {

// Reads a simulated battery monitor through the shared library's calls and compares the values
// with BatteryReadingsOf, the function that gives the expected readings of an address. The fixture
// opens one unit on port 7 before each test, and the fault suite inherits it to run one test body
// over a table of line faults. Reads of cmd-3 go to the line, while its neighbours are served from
// the answer it left, so the order of reads matters in these tests. The last two tests use no
// fixture because they need a line speed or a missing port of their own.
class BatteryEndToEnd : public varnex::test::UnitOnALine<> {
protected:
    BatteryAduModel model;

    // The second table name is needed by the test that opens Battery.ini beside the batteryadu.ini
    // instance started here.
    void SetUp() override {
        ASSERT_TRUE(Start("batteryadu.ini", model, 7));
        ShipAs("Battery.ini");
    }
    // A failed read is reported but does not stop the test; atof gives 0 for text that does not
    // start with a number, so the caller's comparison then normally fails too.
    double ReadNumber(int address, const char* signal) {
        std::string text;
        EXPECT_EQ(0, Read(address, signal, &text)) << signal;
        return std::atof(text.c_str());
    }
};

TEST_F(BatteryEndToEnd, ACycleReadsEveryValueOfEveryUnit) {
    // Addresses 1 and 20 are the two ends of the type's range, 6 and 7 lie inside it.
    for (int address : {1, 6, 7, 20}) {
        auto expected = BatteryReadingsOf(address);
        for (int n = 1; n <= 61; ++n) {
            std::string signal = "cmd-" + std::to_string(n);
            std::string text;
            ASSERT_EQ(0, Read(address, signal.c_str(), &text)) << signal << " at " << address;
            EXPECT_FALSE(text.empty()) << signal;
        }
        EXPECT_NEAR(expected.stringVoltage, ReadNumber(address, "cmd-3"), 0.001);
        EXPECT_NEAR(expected.current, ReadNumber(address, "cmd-4"), 0.001);
    }
}

TEST_F(BatteryEndToEnd, OnePollServesTheOtherSignals) {
    ASSERT_EQ(0, Read(2, "cmd-3"));
    // The count is taken after cmd-3 has polled, so cmd-4 to cmd-58 must leave it unchanged, and
    // cmd-59, which belongs to another answer, must raise it by exactly one.
    uint64_t before = server->RequestsServed();
    for (int n = 4; n <= 58; ++n) ASSERT_EQ(0, Read(2, ("cmd-" + std::to_string(n)).c_str()));
    EXPECT_EQ(before, server->RequestsServed());
    ASSERT_EQ(0, Read(2, "cmd-59"));
    EXPECT_EQ(before + 1, server->RequestsServed());
}

TEST_F(BatteryEndToEnd, UnitsOutsideTheLineAndTheCache) {
    // 21 and 0 are the nearest addresses on either side of the valid 1 to 20.
    EXPECT_EQ(-1, Read(21, "cmd-3")) << "no slot for address 21";
    EXPECT_EQ(-1, Read(0, "cmd-3"));
}

// The code is what a read of cmd-3 must return under the fault; 0 means the read copes with it and
// must still give the right value.
struct FaultCase {
    const char* name;
    Faults faults;
    int code;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class BatteryFaults : public BatteryEndToEnd, public ::testing::WithParamInterface<FaultCase> {};

// Starts from default faults and lets the caller switch on a few, so each case fits in one
// expression. The parameter is a plain function pointer, so the lambdas passed must capture
// nothing.
Faults Make(void (*set)(Faults&)) {
    Faults f;
    set(f);
    return f;
}

TEST_P(BatteryFaults, ReadGivesTheCodeAndKeepsTheLastAnswer) {
    const FaultCase& c = GetParam();
    std::string good;
    // A good read has to come first: it gives the value to compare with and the answer that later
    // reads fall back on.
    ASSERT_EQ(0, Read(3, "cmd-3", &good));
    model.SetFaults(c.faults);
    std::string text = "untouched";
    EXPECT_EQ(c.code, Read(3, "cmd-3", &text));
    if (c.code == 0) {
        EXPECT_EQ(good, text) << "a fault the read gets over gives the unit's own value";
    }
    // The final cmd-3 asks the unit again, so the faults have to be gone by then.
    model.ClearFaults();
    std::string after;
    EXPECT_EQ(0, Read(3, "cmd-4", &after)) << "the cached answer still serves";
    EXPECT_EQ(0, Read(3, "cmd-3", &after));
    EXPECT_EQ(good, after);
}

// Each case name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores. For scale, in_pieces cuts an answer of 457 characters into 66 pieces,
// whose 5 ms gaps add up to about a third of a second.
INSTANTIATE_TEST_SUITE_P(
    Wire, BatteryFaults,
    ::testing::Values(
        FaultCase{"bad_checksum", Make([](Faults& f) { f.badChecksum = true; }), 60203},
        FaultCase{"bad_length", Make([](Faults& f) { f.badLength = true; }), 60205},
        FaultCase{"rtn_04", Make([](Faults& f) { f.rtn = "04"; }), 60204},
        FaultCase{"rtn_07_accepted", Make([](Faults& f) { f.rtn = "07"; }), 0},
        FaultCase{"truncated", Make([](Faults& f) { f.truncate = 100; }), 60203 /* no end byte: the window closes on 100 bytes */},
        FaultCase{"garbage_before", Make([](Faults& f) { f.garbage = "\x01\x02zz"; }), 0},  // dropped before the "~"
        FaultCase{"bytes_after", Make([](Faults& f) { f.trailing = "~2001\r"; }), 0},
        FaultCase{"in_pieces", Make([](Faults& f) { f.pieceSize = 7; f.pieceGapMs = 5; }), 0},
        FaultCase{"slow_device", Make([](Faults& f) { f.delayMs = 400; }), 0},
        FaultCase{"echoing_line", Make([](Faults& f) { f.echo = true; }), 0},
        FaultCase{"echoing_line_answer_in_pieces", Make([](Faults& f) { f.echo = true; f.pieceSize = 9; f.pieceGapMs = 3; }), 0},
        FaultCase{"echoing_line_silent_unit", Make([](Faults& f) { f.echo = true; f.silent = true; }), 50203}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(BatteryEndToEnd, SilentDeviceGivesNothingReceivedWhenTheWindowCloses) {
    ASSERT_EQ(0, Read(4, "cmd-3"));
    Faults silent;
    silent.silent = true;
    model.SetFaults(silent);
    EXPECT_EQ(50203, Read(4, "cmd-3"));
    // The unit is still silent here, so a success can come just from the answer kept by the first
    // read.
    EXPECT_EQ(0, Read(4, "cmd-5")) << "the last answer is served while fresh";
}

TEST_F(BatteryEndToEnd, BatteryIniIsAnInstanceOfItsOwn) {
    ASSERT_EQ(0, Read(5, "cmd-3"));
    PtyServer second(model, host.path() + "/com", 8);
    ASSERT_TRUE(second.Start()) << second.Error();
    // Same table name as the fixture shipped, but port 8 and 19200 baud.
    ASSERT_EQ(1, DLL_VarnexInit(host.path().c_str(), "Battery.ini", 8, 0, 19200, 8, 0, 0, 0));
    // One byte more than the longest value, and zeroed, so the text handed to atof is terminated.
    char value[VARNEX_VALUE_MAX + 1] = {};
    EXPECT_EQ(0, DLL_VarnexRead(host.path().c_str(), "Battery.ini", 8, 5, "cmd-3", value, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_NEAR(BatteryReadingsOf(5).stringVoltage, std::atof(value), 0.001);
    EXPECT_EQ(0, DLL_VarnexInit(host.path().c_str(), "Battery.ini", port, 0, 9600, 8, 0, 0, 0))
        << "port 7 is held by the batteryadu.ini instance";
    DLL_VarnexUnInit(host.path().c_str(), "Battery.ini", 8);
    // The simulator on port 8 is still running; the read fails because its instance was closed.
    EXPECT_EQ(-1, DLL_VarnexRead(host.path().c_str(), "Battery.ini", 8, 5, "cmd-3", value, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

// At 1200 baud the analog answer of 457 characters takes 3.8 s to cross the
// line, more than the 3000 ms of a fast line's window: the window grows with
// the line's character time, so the poll succeeds.
TEST(BatterySlowLine, ALongAnswerAt1200BaudIsReadWhole) {
    BatteryAduModel model;
    varnex::sim::LinePacing line;
    // With start and stop bits a character is 10 bits, so 457 characters take 457 * 10 / 1200 =
    // 3.81 s.
    line.baudRate = 1200;
    line.turnaroundMs = 20;
    varnex::test::SimulatedUnit unit;
    ASSERT_TRUE(unit.Start("batteryadu.ini", model, 10, 1200, line));
    std::string value;
    const auto start = std::chrono::steady_clock::now();
    int rc = unit.Read(2, "cmd-3", &value);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(0, rc);
    EXPECT_NEAR(BatteryReadingsOf(2).stringVoltage, std::atof(value.c_str()), 0.001);
    EXPECT_GE(took, std::chrono::milliseconds(3000)) << "the simulator did not pace its answer";
}

TEST(BatteryInit, MissingPortAndRefusedSettings) {
    varnex::test::TempDir host;
    host.Write("com/.keep", "");
    // The variable holds for the whole process, so it is removed again at the end of the test.
    setenv("VARNEX_COM_DIR", (host.path() + "/com").c_str(), 1);
    EXPECT_EQ(0, DLL_VarnexInit(host.path().c_str(), "batteryadu.ini", 9, 0, 9600, 8, 0, 0, 0));
    BatteryAduModel model;
    PtyServer server(model, host.path() + "/com", 9);
    ASSERT_TRUE(server.Start()) << server.Error();
    // Each refused call differs from the accepted one below in a single argument. The accepted
    // call comes last, which also shows that a refusal does not leave the port held.
    EXPECT_EQ(0, DLL_VarnexInit(host.path().c_str(), "batteryadu.ini", 9, 0, 12345, 8, 0, 0, 0));
    EXPECT_EQ(0, DLL_VarnexInit(host.path().c_str(), "batteryadu.ini", 9, 0, 9600, 8, 1, 0, 0));
    EXPECT_EQ(1, DLL_VarnexInit(host.path().c_str(), "batteryadu.ini", 9, 0, 9600, 8, 0, 0, 0));
    DLL_VarnexUnInit(host.path().c_str(), "batteryadu.ini", 9);
    unsetenv("VARNEX_COM_DIR");
}

}  // namespace
