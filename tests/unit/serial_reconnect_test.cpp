// A line that goes away under an open port and comes back: the handle sees
// it gone without waiting, and the port opens the device again with the
// settings it was opened with, keeping its claim on the number.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "comm/Exchange.h"
#include "comm/SerialPort.h"
#include "platform/SerialHandle.h"
#include "support/LogCapture.h"
#include "support/Pty.h"
#include "support/TempDir.h"

using namespace varnex;
using varnex::test::Pty;

namespace {

using Clock = std::chrono::steady_clock;

// Longer than any test runs.
constexpr uint32_t kLongWaitMs = 60000;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

constexpr unsigned kPort = 6;

class LineGone : public ::testing::Test {
protected:
    test::LogCaptureScope log;
    test::TempDir dir;
    std::unique_ptr<Pty> device = std::make_unique<Pty>();

    void SetUp() override {
        ASSERT_TRUE(device->ok());
        ASSERT_TRUE(device->LinkAs(dir.path(), kPort));
        setenv("VARNEX_COM_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("VARNEX_COM_DIR"); }

    // The device side closes and its link goes: an adapter pulled out.
    void Unplug() {
        device->CloseMaster();
        std::remove((dir.path() + "/com" + std::to_string(kPort)).c_str());
    }
    // A new device under the same name: the adapter plugged in again.
    void PlugIn() {
        device = std::make_unique<Pty>();
        ASSERT_TRUE(device->ok());
        ASSERT_TRUE(device->LinkAs(dir.path(), kPort));
    }

    static PortSettings Settings(uint32_t baud, int bits, int parity, int stop) {
        PortSettings s{};
        s.port = static_cast<uint8_t>(kPort);
        s.baudRate = baud;
        s.byteSize = static_cast<uint8_t>(bits);
        s.parity = static_cast<uint8_t>(parity);
        s.stopBits = static_cast<uint8_t>(stop);
        return s;
    }
    static void Open(CSerialPort& port, uint32_t baud = 9600, int bits = 8, int parity = 0,
                     int stop = 0) {
        PortSettings s = Settings(baud, bits, parity, stop);
        ASSERT_EQ(1, port.Configure(&s));
    }
    // One request/answer round: the device answers "pong\r" to what it got.
    int Round(CSerialPort& port, std::string* heard) {
        std::thread answer([&] {
            *heard = device->ReadAvailable(1000, 4);
            if (!heard->empty()) device->Write("pong\r");
        });
        char reply[32] = {};
        int n = 0;
        int rc = Exchange(port, static_cast<int>(kPort), 1, "ping", 4, reply, sizeof reply,
                          AnswerRule::EndByte('\r'), ExchangeCodes{50206, 50203}, &n);
        answer.join();
        if (rc == 0 && std::string(reply, static_cast<size_t>(n)) != "pong\r") return -1;
        return rc;
    }
};

TEST_F(LineGone, AHungUpLineIsSeenGoneAndNothingWaitsOnIt) {
    platform::SerialHandle line;
    ASSERT_TRUE(line.Open(kPort));
    ASSERT_TRUE(line.Configure(platform::LineSettings{}));
    ASSERT_TRUE(device->Write("x"));
    for (int i = 0; i < 50 && line.Queued() < 1; ++i) line.WaitInput(20);
    EXPECT_TRUE(line.CheckLine()) << "a line with input waiting is there";
    EXPECT_FALSE(line.Broken());

    device->CloseMaster();
    EXPECT_FALSE(line.CheckLine());
    EXPECT_TRUE(line.Broken());
    // A wait far longer than any test: ending before it is what a wait on a
    // gone line does, however loaded the machine.
    auto start = Clock::now();
    EXPECT_FALSE(line.WaitInput(kLongWaitMs));
    EXPECT_LT(MsSince(start), kLongWaitMs) << "a gone line has no input to wait for";
    char byte = 0;
    EXPECT_EQ(-1, line.ReadQueued(&byte, 1));
    EXPECT_EQ(-1, line.Write("x", 1));
    line.Discard();
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(line.Broken());
}

TEST_F(LineGone, ALineFoundGoneInTheMiddleOfAReadEndsTheAnswerAtOnce) {
    platform::SerialHandle line;
    ASSERT_TRUE(line.Open(kPort));
    ASSERT_TRUE(line.Configure(platform::LineSettings{}));
    EXPECT_TRUE(line.CheckLine());
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        device->CloseMaster();
    });
    auto start = Clock::now();
    EXPECT_FALSE(line.WaitInput(kLongWaitMs));
    unplug.join();
    EXPECT_LT(MsSince(start), kLongWaitMs) << "the wait ended when the line went";
    EXPECT_TRUE(line.Broken());
}

TEST_F(LineGone, TheReopenedLineHasTheSettingsOfItsFirstOpening) {
    CSerialPort port;
    // A pseudo-terminal holds eight data bits without parity whatever it is told.
    ASSERT_NO_FATAL_FAILURE(Open(port, 19200, 8, 0, 2));
    EXPECT_EQ(CSerialPort::kLineKept, port.ReopenIfBroken());

    Unplug();
    ASSERT_NO_FATAL_FAILURE(PlugIn());
    ASSERT_TRUE(device->MakeCooked()) << "the new device starts as a cooked terminal";
    EXPECT_EQ(CSerialPort::kReopened, port.ReopenIfBroken());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(CSerialPort::kLineKept, port.ReopenIfBroken()) << "once open, it stays";

    termios line{};
    ASSERT_EQ(0, tcgetattr(device->fd(), &line));
    EXPECT_EQ(B19200, cfgetospeed(&line));
    EXPECT_NE(0u, line.c_cflag & CSTOPB);
    EXPECT_EQ(0u, line.c_lflag & (ICANON | ECHO)) << "raw again";
    EXPECT_EQ(0u, line.c_iflag & (IXON | ICRNL));
}

TEST_F(LineGone, AnExchangeReopensAGoneLineBeforeItWrites) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    std::string heard;
    ASSERT_EQ(0, Round(port, &heard));

    // Unplugged and plugged in again between two exchanges: the next one
    // finds the old handle hung up and goes through the new device.
    Unplug();
    ASSERT_NO_FATAL_FAILURE(PlugIn());
    EXPECT_EQ(0, Round(port, &heard));
    EXPECT_EQ("ping", heard);
}

TEST_F(LineGone, WhileTheDeviceIsMissingEveryExchangeFailsFastAndTriesAgain) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    port.SetAnswerWindowMs(kLongWaitMs);  // an exchange that waited for an answer could not end in time
    Unplug();
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        char reply[32] = {};
        int n = 0;
        EXPECT_EQ(50206, Exchange(port, static_cast<int>(kPort), 1, "ping", 4, reply, sizeof reply,
                                  AnswerRule::EndByte('\r'), ExchangeCodes{50206, 50203}, &n));
        EXPECT_LT(MsSince(start), kLongWaitMs);
        EXPECT_FALSE(port.IsOpen());
    }
    char buffer[8];
    EXPECT_EQ(0, port.Read(buffer, sizeof buffer)) << "a closed line reads nothing, at once";

    ASSERT_NO_FATAL_FAILURE(PlugIn());
    std::string heard;
    EXPECT_EQ(0, Round(port, &heard)) << "back without a new Configure";
    EXPECT_TRUE(port.IsOpen());
}

// While its device is missing the port keeps its number: another opener in
// this process cannot take it, and the owner gets it back.
TEST_F(LineGone, TheClaimOnTheNumberIsKeptWhileTheDeviceIsMissing) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    Unplug();
    EXPECT_EQ(CSerialPort::kReopenFailed, port.ReopenIfBroken());
    ASSERT_NO_FATAL_FAILURE(PlugIn());

    CSerialPort other;
    PortSettings s = Settings(9600, 8, 0, 0);
    EXPECT_EQ(0, other.Configure(&s));
    EXPECT_EQ(CSerialPort::kReopened, port.ReopenIfBroken());
    EXPECT_EQ(0, other.Configure(&s)) << "the reopened line is held exclusively";

    ASSERT_EQ(1, port.Close());
    EXPECT_EQ(1, other.Configure(&s)) << "Close gives the number up";
}

// A host polls a missing unit every few seconds for hours: the loss is
// written down once, and so is the return.
TEST_F(LineGone, TheLossAndTheReturnAreLoggedOnceEach) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    Unplug();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(CSerialPort::kReopenFailed, port.ReopenIfBroken());
    ASSERT_NO_FATAL_FAILURE(PlugIn());
    EXPECT_EQ(CSerialPort::kReopened, port.ReopenIfBroken());
    EXPECT_EQ(CSerialPort::kLineKept, port.ReopenIfBroken());

    auto records = log.Records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(kLogWarning, records[0].priority);
    EXPECT_NE(std::string::npos, records[0].text.find("COM6"));
    EXPECT_NE(std::string::npos, records[0].text.find("cannot be opened"));
    EXPECT_EQ(kLogInfo, records[1].priority);
    EXPECT_NE(std::string::npos, records[1].text.find("open again"));
}

TEST_F(LineGone, APortClosedByItsOwnerIsNotOpenedAgain) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    ASSERT_EQ(1, port.Close());
    EXPECT_EQ(CSerialPort::kLineKept, port.ReopenIfBroken());
    EXPECT_FALSE(port.IsOpen());
    CSerialPort never;
    EXPECT_EQ(CSerialPort::kLineKept, never.ReopenIfBroken());
    EXPECT_FALSE(never.IsOpen());
}

// A device that comes back refusing the settings (here: a link to something
// that is not a terminal) leaves the port closed, and it keeps reporting.
TEST_F(LineGone, ADeviceThatCannotTakeTheLineStaysClosed) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    Unplug();
    dir.Write("plain", "not a terminal");
    ASSERT_EQ(0, symlink((dir.path() + "/plain").c_str(),
                         (dir.path() + "/com" + std::to_string(kPort)).c_str()));
    EXPECT_EQ(CSerialPort::kReopenFailed, port.ReopenIfBroken());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(0, port.Write("ping", 4));
}

}  // namespace
