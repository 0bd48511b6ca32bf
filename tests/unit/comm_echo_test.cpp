// A two-wire RS-485 adapter sends the request back before the unit answers.
// The echo is skipped where the bytes are read, within the same answer window,
// so that neither is it taken for the answer nor is an answer right behind it
// lost to the purge that ends a read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "comm/ReturnCodes.h"
#include "drivers/BatteryAdu.h"
#include "platform/Clock.h"
#include "support/DriverRig.h"
#include "support/Pty.h"
#include "support/TempDir.h"
#include "support/YdtText.h"

using namespace varnex;
using varnex::test::YdtAnswer;

namespace {

const char kTable[] =
    "[cmd-3]\nSendCmd=42\ntype=FLOAT\nIndex=13\nLen=8\n"
    "[cmd-10]\nSendCmd=42\ntype=WORD\nIndex=21\nLen=4\n";

// FLOAT 1.0 at 13, WORD 0x0102 at 21, in INFO as long as the group's answer.
const std::string kInfo = test::FullInfo("0000803F" "0102", static_cast<size_t>(CBatteryAdu::Profile().infoLengths[0]));
const char kRequest[] = "~20014642E00201FD35\r";

struct Rig : test::DriverRig<CBatteryAdu> {
    Rig() : DriverRig("batteryadu.ini", kTable, "20", "46") {}
};

struct EchoCase {
    const char* name;
    bool echo;
    int pieceSize;  // 0: all bytes at once
    int code;       // of the poll
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class EchoedLine : public ::testing::TestWithParam<EchoCase> {};

TEST_P(EchoedLine, TheAnswerBehindTheEchoIsTaken) {
    const EchoCase& c = GetParam();
    Rig rig;
    rig.port->onTheLine = true;
    rig.port->echo = c.echo;
    rig.port->pieceSize = c.pieceSize;
    rig.Answer(kInfo);

    ASSERT_EQ(c.code, rig.Read("cmd-3"));
    ASSERT_EQ(1u, rig.port->requests.size());
    EXPECT_EQ(kRequest, rig.port->requests[0]);
    EXPECT_STREQ("1.000000", rig.value);
    // The answer, not the echo, is what the cache holds.
    EXPECT_EQ(0, rig.Read("cmd-10"));
    EXPECT_STREQ("258", rig.value);
    EXPECT_EQ(1u, rig.port->requests.size());
}

INSTANTIATE_TEST_SUITE_P(
    Comm, EchoedLine,
    ::testing::Values(EchoCase{"echo_and_answer_in_one_read", true, 0, 0},
                      EchoCase{"echo_in_pieces", true, 3, 0},
                      EchoCase{"echo_and_answer_in_one_piece", true, 25, 0},
                      EchoCase{"no_echo_answer_shares_the_requests_start", false, 3, 0}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

TEST(EchoedLine, AnEchoAloneIsNothingReceived) {
    Rig rig;
    rig.port->echo = true;
    rig.port->answers.push_back("");  // the unit says nothing; only the adapter's echo comes
    EXPECT_EQ(kNothingReceived, rig.Read("cmd-3"));
    EXPECT_EQ('#', rig.value[0]);
    // Nothing was stored: the next signal of the group polls again.
    rig.Answer(kInfo);
    EXPECT_EQ(0, rig.Read("cmd-10"));
    EXPECT_EQ(2u, rig.port->requests.size()) << "the echo was stored as the unit's answer";
    EXPECT_STREQ("258", rig.value);
}

// The same over a pseudo-terminal: the echo and the answer come in one write.
TEST(EchoedLine, ARealLineSkipsTheEchoBeforeItsPurge) {
    test::TempDir dir;
    test::Pty line;
    ASSERT_TRUE(line.ok());
    ASSERT_TRUE(line.LinkAs(dir.path(), 5));
    setenv("VARNEX_COM_DIR", dir.path().c_str(), 1);
    CSerialPort port;
    PortSettings settings{};
    settings.port = 5;
    settings.baudRate = 9600;
    settings.byteSize = 8;
    ASSERT_EQ(1, port.Configure(&settings));
    const std::string answer = YdtAnswer("20", 1, "46", "00", kInfo);
    std::thread device([&] {
        std::string request = line.ReadAvailable(2000, sizeof kRequest - 1);
        line.Write(request + answer);
    });
    ASSERT_EQ(20, port.Write(kRequest, 20));
    char buffer[128] = {};
    int n = port.Read(buffer, sizeof buffer, AnswerRule::EndByte('\r').SkippingEcho(kRequest, 20));
    device.join();
    unsetenv("VARNEX_COM_DIR");
    EXPECT_EQ(answer, std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
}

}  // namespace
