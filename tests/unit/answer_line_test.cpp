// Devices played by the test itself on a pseudo-terminal, the way real units
// talk and the simulators do not: an answer that comes too late for its own
// exchange, a status line paced at the line's rate, an answer with a pause
// inside it, a binary answer that begins with the very bytes of its request.
// Each read goes through a driver and a real port with its termios settings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "comm/ReturnCodes.h"
#include "drivers/BatteryAdu.h"
#include "drivers/Emerson_CM.h"
#include "drivers/SK6000.h"
#include "drivers/SanTak_QiXiangJu.h"
#include "drivers/UpsDelta.h"
#include "host/DeviceManager.h"
#include "support/Pty.h"
#include "support/TempDir.h"
#include "support/YdtText.h"
#include "varnex/varnex.h"

using namespace varnex;
using varnex::test::YdtAnswer;

namespace {

constexpr int kPort = 7;

// A driver whose port is a pseudo-terminal the test plays the unit on.
template <class Driver>
struct PtyRig {
    test::TempDir dir;
    test::Pty line;
    std::string iniName;
    Driver driver{InitArgs{}};
    char value[VARNEX_VALUE_MAX] = {};

    PtyRig(const std::string& name, const std::string& table, uint32_t baud = 9600) : iniName(name) {
        dir.Write("config/" + name, table);
        dir.Write("com/.keep", "");
        EXPECT_TRUE(line.ok());
        EXPECT_TRUE(line.LinkAs(dir.path() + "/com", kPort));
        setenv("VARNEX_COM_DIR", (dir.path() + "/com").c_str(), 1);
        CSerialPort* port = new CSerialPort();
        PortSettings settings{};
        settings.port = kPort;
        settings.baudRate = baud;
        settings.byteSize = 8;
        EXPECT_EQ(1, port->Configure(&settings));
        EXPECT_TRUE(driver.AddPort(kPort, port));
        unsetenv("VARNEX_COM_DIR");
    }

    // The value read, or "#code".
    std::string Read(const char* signal, int address = 1) {
        std::fill(value, value + sizeof value, '\0');
        DriverArgs args{dir.path().c_str(), iniName.c_str(), kPort, address, signal, value, {}};
        int rc = driver.Read(args);
        return rc == 0 ? std::string(value) : "#" + std::to_string(rc);
    }
};

double CharacterMs(uint32_t baud) { return 10000.0 / baud; }

// The bytes one character time apart, as a unit's UART sends them.
void WritePaced(test::Pty& line, const std::string& bytes, uint32_t baud) {
    const auto charTime = std::chrono::duration<double, std::milli>(CharacterMs(baud));
    auto next = std::chrono::steady_clock::now();
    for (char c : bytes) {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(charTime);
        std::this_thread::sleep_until(next);
        line.Write(std::string(1, c));
    }
}

std::string FloatInfo(float value) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// Unit 1 answers 3 s late: its frame reaches the line after the host has
// moved on to unit 2, before unit 2's own answer. It is not unit 2's answer.
TEST(AnswerOnTheLine, ALateFrameOfAnotherUnitIsNotTakenForThisOnesAnswer) {
    PtyRig<CBatteryAdu> rig("batteryadu.ini", "[cmd-1]\nSendCmd=42\ntype=FLOAT\nIndex=13\nLen=8\n");
    const size_t info = static_cast<size_t>(CBatteryAdu::Profile().infoLengths[0]);
    const std::string late = YdtAnswer("20", 1, "46", "00", test::FullInfo(FloatInfo(53.363995f), info));
    const std::string own = YdtAnswer("20", 2, "46", "00", test::FullInfo(FloatInfo(53.412003f), info));
    std::thread unit([&] {
        std::string first = rig.line.ReadAvailable(5000, 20);   // unit 1's poll: no answer in its window
        std::string second = rig.line.ReadAvailable(8000, 20);  // unit 2's poll
        rig.line.Write(late);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        rig.line.Write(own);
    });
    EXPECT_EQ("#" + std::to_string(kNothingReceived), rig.Read("cmd-1", 1));
    EXPECT_EQ("53.412003", rig.Read("cmd-1", 2));
    unit.join();
}

// The UPS that only talks: its status lines at 2400 baud, a character time a
// byte. Every read is a whole line as the unit sent it, never a piece.
struct ListenCase {
    const char* name;
    const char* lineEnd;
    int pauseMs;  // between two lines
};
void PrintTo(const ListenCase& c, std::ostream* os) { *os << c.name; }

class ListeningUps : public ::testing::TestWithParam<ListenCase> {};

const char kStatusTable[] =
    "[cmd-11]\ntype=UINT\nIndex=1\nLen=3\n"
    "[cmd-12]\ntype=UINT\nIndex=5\nLen=5\n";

TEST_P(ListeningUps, EveryReadIsAWholeLine) {
    const ListenCase& c = GetParam();
    PtyRig<CSanTak_QiXiangJu> rig("santak_q4.ini", kStatusTable, 2400);
    std::atomic<bool> stop{false};
    std::thread unit([&] {
        for (int k = 100; !stop; ++k) {
            char text[40];
            std::snprintf(text, sizeof text, "(%03d 219.%d 050.0%s", k % 1000, 5 + k % 3, c.lineEnd);
            WritePaced(rig.line, text, 2400);
            if (c.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
        }
    });
    // The unit stops talking however the test ends.
    struct Stopper {
        std::atomic<bool>& stop;
        std::thread& unit;
        ~Stopper() {
            stop = true;
            unit.join();
        }
    } stopper{stop, unit};
    for (int i = 0; i < 6; ++i) {
        // The host reads at times of its own, not when a line begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(23 + 31 * i));
        const std::string number = rig.Read("cmd-11");
        ASSERT_EQ(3u, number.size()) << number;
        EXPECT_EQ(std::string::npos, number.find_first_not_of("0123456789")) << number;
        const std::string voltage = rig.Read("cmd-12");
        EXPECT_TRUE(voltage == "219.5" || voltage == "219.6" || voltage == "219.7") << voltage;
    }
}

INSTANTIATE_TEST_SUITE_P(AnswerOnTheLine, ListeningUps,
                         ::testing::Values(ListenCase{"paced_lines", "\r", 20},
                                           ListenCase{"back_to_back", "\r", 0},
                                           ListenCase{"cr_lf", "\r\n", 60}),
                         [](const ::testing::TestParamInfo<ListenCase>& info) {
                             return std::string(info.param.name);
                         });

// Lines the unit sent while nobody listened are old: the read takes a line
// sent after it began.
TEST(AnswerOnTheLine, AListenTakesNoLineQueuedBeforeIt) {
    PtyRig<CSanTak_QiXiangJu> rig("santak_q4.ini", kStatusTable, 9600);
    std::string queued;
    for (int k = 1; k <= 20; ++k) {
        char text[40];
        std::snprintf(text, sizeof text, "(%03d 219.5 050.0\r", k);
        queued += text;
    }
    ASSERT_TRUE(rig.line.Write(queued));
    std::atomic<bool> stop{false};
    std::thread unit([&] {
        for (int k = 21; !stop && k < 999; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            char text[40];
            std::snprintf(text, sizeof text, "(%03d 219.5 050.0\r", k);
            rig.line.Write(text);
        }
    });
    const std::string number = rig.Read("cmd-11");
    stop = true;
    unit.join();
    ASSERT_EQ(3u, number.size()) << number;
    EXPECT_GE(std::atoi(number.c_str()), 21) << "a line queued before the listen";
}

// The delta UPS pauses inside its answer; its header counts what follows.
const char kDeltaTable[] =
    "[cmd-1]\nSendCmd=STS\nIndex=2\nLen=5\n"
    "[cmd-2]\nSendCmd=STS\nIndex=3\nLen=4\n"
    "[cmd-3]\nSendCmd=STS\nIndex=2\nLen=5\n";

TEST(AnswerOnTheLine, ACountedAnswerIsWholeAcrossAPauseAndACutOneIsNotStored) {
    PtyRig<CUpsDelta> rig("delta.ini", kDeltaTable);
    const std::string body = "STS;220.5;50.0";
    const std::string answer = "~00D014" + body;
    std::thread unit([&] {
        rig.line.ReadAvailable(5000, 10);
        rig.line.Write(answer.substr(0, 12));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        rig.line.Write(answer.substr(12));
        // The next answer stops short of its count.
        rig.line.ReadAvailable(5000, 10);
        rig.line.Write("~00D014STS;2");
    });
    EXPECT_EQ("220.5", rig.Read("cmd-1"));
    EXPECT_EQ("#" + std::to_string(kNothingReceived), rig.Read("cmd-2"));
    EXPECT_EQ("220.5", rig.Read("cmd-3")) << "the cut answer replaced the good one";
    unit.join();
}

// Binary answers whose first bytes are those of the request, with and
// without a two-wire adapter's echo in front.
struct EchoCase {
    const char* name;
    bool echo;
};
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class BinaryAnswer : public ::testing::TestWithParam<EchoCase> {};

TEST_P(BinaryAnswer, ThatBeginsLikeItsRequestIsTakenWhole) {
    const bool echo = GetParam().echo;
    {
        // SK6000: 41 0D is the command byte and its CR, and also a frame's
        // first bytes when the value's high byte is 13.
        PtyRig<CSK6000> rig("sk6000.ini", "[cmd-1]\nSendCmd=65\nIndex=4\n");
        const std::string frame("\x41\x0D\x02\x50\x05\x06", 6);
        std::thread unit([&] {
            std::string request = rig.line.ReadAvailable(5000, 2);
            rig.line.Write((echo ? request : std::string()) + frame);
        });
        EXPECT_EQ("646", rig.Read("cmd-1"));
        unit.join();
    }
    {
        // Emerson: the data answer's first five bytes are F0 05 20 20 35, the
        // request's (its unit, type and function; LBCount equal to the function).
        PtyRig<CEmerson_CM> rig("emerson_cm.ini",
                                "[cmd-4]\nSendCmd=5\nFunction=32\nLBCount=32\nIndex=5\nnLen=1\n");
        std::string answer("\xF0\x05\x20\x20\x35\x50", 6);
        answer.resize(28, '\x01');
        unsigned sum = 0;
        for (char c : answer) sum += static_cast<unsigned char>(c);
        answer += static_cast<char>(sum & 0xFF);
        std::thread unit([&] {
            std::string request = rig.line.ReadAvailable(5000, 5);
            EXPECT_EQ(std::string("\xF0\x05\x20\x20\x35", 5), request);
            rig.line.Write((echo ? request : std::string()) + answer);
        });
        EXPECT_EQ("22", rig.Read("cmd-4"));
        unit.join();
    }
}

INSTANTIATE_TEST_SUITE_P(AnswerOnTheLine, BinaryAnswer,
                         ::testing::Values(EchoCase{"no_echo", false}, EchoCase{"behind_an_echo", true}),
                         [](const ::testing::TestParamInfo<EchoCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
