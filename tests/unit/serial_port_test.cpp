// CSerialPort over a pseudo-terminal: opening, exclusivity, the answer window,
// completion of an answer, purging.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "comm/SerialPort.h"
#include "platform/Clock.h"
#include "support/Pty.h"
#include "support/TempDir.h"

using namespace varnex;
using varnex::test::Pty;

namespace {

// Plays the device at one end of a pseudo-terminal while CSerialPort works the other. SetUp links
// the terminal as number 5 in a temporary directory and points VARNEX_COM_DIR there, so both must
// be in place before a test calls Configure; TearDown removes the variable so that later tests do
// not inherit the path. Answers go in through the shared line, mostly from a second thread because
// Read blocks the test's own. What Read returns, and how long it takes, shows which rule ended the
// answer. The AnswerWindow test needs no line and checks arithmetic alone.
class SerialPortTest : public ::testing::Test {
protected:
    varnex::test::TempDir dir;
    Pty line;

    void SetUp() override {
        ASSERT_TRUE(line.ok());
        ASSERT_TRUE(line.LinkAs(dir.path(), 5));
        setenv("VARNEX_COM_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("VARNEX_COM_DIR"); }

    static PortSettings Settings(int port, uint32_t baud = 9600, int bits = 8, int parity = 0,
                                 int stop = 0) {
        PortSettings s{};
        // The cast keeps the low eight bits: 5 + 256 = 261 becomes 5, which
        // PortNumberUsesItsLowByte relies on.
        s.port = static_cast<uint8_t>(port);
        s.baudRate = baud;
        s.byteSize = static_cast<uint8_t>(bits);
        s.parity = static_cast<uint8_t>(parity);
        s.stopBits = static_cast<uint8_t>(stop);
        return s;
    }
    // A failed ASSERT returns only from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; without that a test would run on with a closed port.
    static void Open(CSerialPort& port) {
        PortSettings s = Settings(5);
        ASSERT_EQ(1, port.Configure(&s));
    }
    // Writes `bytes` to the line after `delayMs`, from another thread.
    std::thread DeviceSays(std::string bytes, int delayMs) {
        // The bytes are copied into the thread, which outlives this call's parameters, but the
        // fixture is held by pointer. Callers must join before the test ends: destroying a
        // joinable std::thread terminates the program.
        return std::thread([this, bytes, delayMs] {
            platform::SleepMs(static_cast<uint32_t>(delayMs));
            line.Write(bytes);
        });
    }
};

TEST_F(SerialPortTest, ConfigureOpensTheLinkedDeviceOnce) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    EXPECT_TRUE(port.IsOpen());
    CSerialPort second;
    PortSettings s = Settings(5);
    EXPECT_EQ(0, second.Configure(&s)) << "a held port cannot be opened again";
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(1, port.Close());
    // The same object that was refused above now succeeds, so a failed Configure leaves it usable.
    EXPECT_EQ(1, second.Configure(&s)) << "free again after Close";
}

TEST_F(SerialPortTest, PortNumberUsesItsLowByte) {
    CSerialPort port;
    PortSettings s = Settings(5 + 256);
    EXPECT_EQ(1, port.Configure(&s));
    EXPECT_EQ(5, port.Port());
}

TEST_F(SerialPortTest, RefusedSettingsLeaveThePortClosed) {
    // Each row departs from the accepted 9600, 8, 0, 0 in one field only, so a refusal can be
    // traced to that field.
    struct Case {
        uint32_t baud;
        int bits, parity, stop;
    } refused[] = {{12345, 8, 0, 0}, {9600, 8, 0, 1}, {9600, 4, 0, 0}, {9600, 9, 0, 0}, {9600, 8, 5, 0}};
    for (const Case& c : refused) {
        CSerialPort port;
        PortSettings s = Settings(5, c.baud, c.bits, c.parity, c.stop);
        EXPECT_EQ(0, port.Configure(&s)) << c.baud << " " << c.bits << " " << c.parity << " " << c.stop;
        EXPECT_FALSE(port.IsOpen());
    }
    CSerialPort port;
    PortSettings s = Settings(5);
    EXPECT_EQ(1, port.Configure(&s)) << "a refused configuration closed the line again";
    EXPECT_EQ(0, CSerialPort().Configure(nullptr));
    // SetUp links number 5 only, so number 6 has no device behind it.
    PortSettings missing = Settings(6);
    EXPECT_EQ(0, CSerialPort().Configure(&missing));
}

TEST_F(SerialPortTest, WriteReachesTheDevice) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    EXPECT_EQ(6, port.Write("~2001\r", 6));
    EXPECT_EQ("~2001\r", line.ReadAvailable(2000, 6));
    EXPECT_EQ(0, port.Write("x", 0));
    port.Close();
    EXPECT_EQ(0, port.Write("x", 1)) << "a closed port writes nothing";
}

TEST_F(SerialPortTest, AnswerEndsAtItsEndByteAndTheRestIsDropped) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    std::thread device = DeviceSays("~ANSWER\rLATE", 20);
    char buffer[64];
    // With a known filler, the eight bytes compared below can only have come from the read.
    std::memset(buffer, '#', sizeof buffer);
    int n = port.Read(buffer, sizeof buffer, AnswerRule::EndByte('\r'));
    device.join();
    ASSERT_EQ(8, n);
    EXPECT_EQ("~ANSWER\r", std::string(buffer, 8));
    // Whatever followed the end byte is not part of the answer, nor left queued.
    platform::SleepMs(20);
    // The pause lets stray bytes arrive first. The short window keeps the expected silence from
    // costing the usual 3000 ms or more.
    port.SetAnswerWindowMs(100);
    EXPECT_EQ(0, port.Read(buffer, sizeof buffer, AnswerRule::EndByte('\r')));
}

TEST_F(SerialPortTest, AnswerInPiecesIsCollectedWhole) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    std::thread device([this] {
        // Only the last piece carries the end byte, so the read has to carry on across three
        // pauses of 15 ms.
        for (const char* piece : {"~20", "0146", "00E0", "02\r"}) {
            line.Write(piece);
            platform::SleepMs(15);
        }
    });
    char buffer[64] = {};
    int n = port.Read(buffer, sizeof buffer, AnswerRule::EndByte('\r'));
    device.join();
    // A negative count would turn into a huge size_t here; clamping it to 0 makes a failed read a
    // plain mismatch.
    EXPECT_EQ("~20014600E002\r", std::string(buffer, n > 0 ? n : 0));
}

TEST_F(SerialPortTest, ExactLengthAndQuietGapRules) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    char buffer[64] = {};
    std::thread device = DeviceSays("ABCDEFGH", 10);
    // Eight bytes are sent and five taken. The other three must be dropped, or "FGH" would stand
    // in front of "first" in the next read.
    EXPECT_EQ(5, port.Read(buffer, sizeof buffer, AnswerRule::ExactLength(5)));
    device.join();
    EXPECT_EQ("ABCDE", std::string(buffer, 5));

    // The answer of unknown length ends at the first quiet gap; a later burst is dropped.
    std::thread talker([this] {
        line.Write("first");
        // This pause has to stay longer than the quiet gap, or both bursts would be read as one
        // answer.
        platform::SleepMs(400);
        line.Write("second");
    });
    int n = port.Read(buffer, sizeof buffer, AnswerRule::QuietGap());
    talker.join();
    EXPECT_EQ("first", std::string(buffer, n > 0 ? n : 0));
}

TEST_F(SerialPortTest, ABufferSizedAnswerEndsTheRead) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    std::thread device = DeviceSays("0123456789", 10);
    char buffer[4];
    // No '\r' is ever sent, so only the full buffer can end this read before its window. The four
    // bytes leave no room for a terminator, hence the explicit length in the comparison.
    EXPECT_EQ(4, port.Read(buffer, sizeof buffer, AnswerRule::EndByte('\r')));
    device.join();
    EXPECT_EQ("0123", std::string(buffer, 4));
}

// The benchmarks' fixed-window rule: while it is on, an answer's end byte
// does not end the read, only the window or a full buffer does.
TEST_F(SerialPortTest, TheFixedWindowSwitchWaitsForTheWindowOrAFullBuffer) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    // The answer is 8 bytes long. With the switch on, a 64-byte buffer stays unfilled and the
    // window runs out, while an 8-byte buffer is filled exactly and ends the read; with the switch
    // off, the '\r' ends it.
    struct Case {
        bool fixedWindow;
        int bufferSize;
        bool waitsTheWindow;
    } cases[] = {{true, 64, true}, {true, 8, false}, {false, 64, false}};
    for (const Case& c : cases) {
        // A read that must not wait gets a window longer than any test runs.
        port.SetAnswerWindowMs(c.waitsTheWindow ? 400 : 60000);
        CSerialPort::SetFixedWindowForBench(c.fixedWindow);
        std::thread device = DeviceSays("~ANSWER\r", 10);
        char buffer[64] = {};
        const uint64_t start = platform::MonotonicMs();
        const int n = port.Read(buffer, c.bufferSize, AnswerRule::EndByte('\r'));
        const uint64_t took = platform::MonotonicMs() - start;
        device.join();
        // The switch is static and so shared by every port in the process; left on, it would slow
        // the reads of later tests.
        CSerialPort::SetFixedWindowForBench(false);
        EXPECT_EQ(8, n) << c.fixedWindow << " " << c.bufferSize;
        EXPECT_EQ("~ANSWER\r", std::string(buffer, 8));
        if (c.waitsTheWindow) {
            // The limit sits 10 ms under the 400 ms window to leave room for clock rounding.
            EXPECT_GE(took, 390u) << "the read ended before its window";
        } else {
            // The bound is the window itself, so a slow machine does not fail the check.
            EXPECT_LT(took, 60000u) << "the read waited for its window";
        }
    }
}

TEST_F(SerialPortTest, SilenceGivesNothingWhenTheWindowCloses) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    port.SetAnswerWindowMs(200);
    char buffer[16];
    EXPECT_EQ(0, port.Read(buffer, sizeof buffer, AnswerRule::EndByte('\r')));
    EXPECT_EQ(0, port.Read(buffer, 0)) << "length 0 returns at once with nothing";
    EXPECT_EQ(0, port.Read(nullptr, 16));
}

TEST_F(SerialPortTest, ALateAnswerIsNotTakenForTheNextOne) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    // An answer that arrived after its window closed waits in the queue...
    line.Write("late\r");
    // The late bytes must be queued before Write purges; arriving after it, they would mix with
    // the fresh answer.
    platform::SleepMs(30);
    // ...and is dropped when the next request goes out.
    ASSERT_EQ(4, port.Write("REQ\r", 4));
    EXPECT_EQ("REQ\r", line.ReadAvailable(2000, 4));
    std::thread device = DeviceSays("fresh\r", 10);
    char buffer[16] = {};
    // The stale answer also ends in '\r', so had it survived, the read would have stopped at its 5
    // bytes instead of these 6.
    EXPECT_EQ(6, port.Read(buffer, sizeof buffer, AnswerRule::EndByte('\r')));
    device.join();
    EXPECT_EQ("fresh\r", std::string(buffer, 6));
}

// A slow line gets the time to carry a whole answer buffer: the window is the
// longer of 3000 ms and the buffer's wire time plus 500 ms.
TEST(AnswerWindow, GrowsWithTheWireTimeOfTheAnswerBuffer) {
    // Fractions round up: 520 × 8.33 + 500 = 4833.3 gives 4834. At 2400 baud and 11 bits the sum
    // is about 2883, so the 3000 floor holds, and 300 characters at 1200 baud land exactly on it.
    struct Case {
        int baud, bitsPerChar, length;
        uint32_t windowMs;
    } cases[] = {
        {9600, 10, 520, 3000}, {2400, 10, 520, 3000}, {2400, 11, 520, 3000},
        {1200, 10, 520, 4834},  // 520 characters of 8.33 ms, and 500 ms
        {1200, 11, 520, 5267}, {1200, 10, 300, 3000}, {600, 10, 520, 9167},
        {1200, 10, 0, 3000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.windowMs, CSerialPort::AnswerWindowFor(c.bitsPerChar * 1000.0 / c.baud, c.length))
            << c.baud << " baud, " << c.bitsPerChar << " bits, " << c.length << " bytes";
}

TEST_F(SerialPortTest, TheWindowFollowsTheLinesRate) {
    for (uint32_t baud : {9600u, 2400u, 1200u}) {
        CSerialPort port;
        PortSettings s = Settings(5, baud);
        ASSERT_EQ(1, port.Configure(&s)) << baud;
        // Eight data bits without parity travel as 10 bits with start and stop, hence 10000 / baud
        // milliseconds a character. Of the three rates only 1200 rises above the floor, to 4834
        // ms.
        EXPECT_EQ(CSerialPort::AnswerWindowFor(10000.0 / baud, 520), port.AnswerWindowMs(520)) << baud;
    }
}

TEST_F(SerialPortTest, ReadPurgesBothQueuesAfterwards) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    line.Write("junk");
    // The junk must have reached the input queue before the purge, or the purge would find nothing
    // to drop.
    platform::SleepMs(30);
    char buffer[16] = {};
    EXPECT_EQ(0, port.Read(buffer, 0)) << "length 0 purges";
    port.SetAnswerWindowMs(200);
    EXPECT_EQ(0, port.Read(buffer, sizeof buffer, AnswerRule::EndByte('\r')));
}

}  // namespace
