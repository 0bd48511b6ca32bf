// The serial handle over pseudo-terminals: a folder of comN links stands in
// for the machine's ports, the test holds the device side of each line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "platform/SerialHandle.h"
#include "support/Pty.h"
#include "support/TempDir.h"

using namespace varnex;
using platform::LineSettings;
using platform::SerialHandle;

namespace {

constexpr unsigned kPort = 7;

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_device.ok());
        ASSERT_TRUE(m_device.LinkAs(m_folder.path(), kPort));
        setenv("VARNEX_COM_DIR", m_folder.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("VARNEX_COM_DIR"); }

    void OpenRaw() {
        ASSERT_TRUE(m_port.Open(kPort));
        ASSERT_TRUE(m_port.Configure(LineSettings{}));
    }

    // Waits until `count` bytes are queued on the port.
    bool WaitQueued(int count) {
        for (int i = 0; i < 100 && m_port.Queued() < count; ++i) m_port.WaitInput(20);
        return m_port.Queued() == count;
    }

    std::string ReadAll() {
        char buffer[256];
        int n = m_port.ReadQueued(buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    test::TempDir m_folder;
    test::Pty m_device;
    SerialHandle m_port;  // closed before the device side goes
};

TEST_F(SerialLine, OpensThePortByNumberThroughItsLink) {
    ASSERT_TRUE(m_port.Open(kPort));
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_FALSE(m_port.Open(kPort));  // already open
    EXPECT_TRUE(m_port.Close());
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_TRUE(m_port.Close());  // closing a closed handle is harmless
}

TEST_F(SerialLine, RefusesMissingAndNonSerialPorts) {
    m_folder.Write("com9", "not a terminal");
    EXPECT_FALSE(m_port.Open(kPort + 1));  // no link
    EXPECT_FALSE(m_port.Open(9));          // a plain file
    EXPECT_FALSE(m_port.Open(0));          // there is no COM0
    EXPECT_FALSE(m_port.Open(256));
    EXPECT_FALSE(m_port.IsOpen());

    std::string longFolder = m_folder.path() + "/" + std::string(5000, 'x');
    setenv("VARNEX_COM_DIR", longFolder.c_str(), 1);
    EXPECT_FALSE(m_port.Open(kPort));
}

TEST_F(SerialLine, HoldsThePortUntilClosed) {
    ASSERT_TRUE(m_port.Open(kPort));
    SerialHandle second;
    EXPECT_FALSE(second.Open(kPort));
    EXPECT_FALSE(second.IsOpen());
    ASSERT_TRUE(m_port.Close());
    EXPECT_TRUE(second.Open(kPort));
    EXPECT_FALSE(m_port.Open(kPort));
}

TEST_F(SerialLine, TakesTheSettingsALineCanHold) {
    struct Case {
        uint32_t baud;
        uint8_t stopBits;
    } cases[] = {{9600, 0},   {110, 0},     {300, 0},     {1200, 0},   {2400, 2},
                 {4800, 0},   {19200, 2},   {38400, 0},   {57600, 0},  {115200, 0},
                 {230400, 0}, {460800, 0},  {921600, 2},  {50, 0},     {1800, 0},
                 {500000, 0}, {1000000, 0}};
    ASSERT_TRUE(m_port.Open(kPort));
    for (const Case& c : cases) {
        LineSettings line;
        line.baudRate = c.baud;
        line.stopBits = c.stopBits;
        EXPECT_TRUE(m_port.Configure(line)) << c.baud << " baud, stop code " << int(c.stopBits);
    }
}

TEST_F(SerialLine, RefusesSettingsNoLineCanHold) {
    struct Case {
        uint32_t baud;
        uint8_t bits, parity, stopBits;
        const char* what;
    } cases[] = {{9600, 8, 0, 1, "one and a half stop bits"},
                 {9600, 8, 0, 3, "stop code 3"},
                 {12345, 8, 0, 0, "a rate termios has no name for"},
                 {0, 8, 0, 0, "rate 0"},
                 {9600, 4, 0, 0, "4 data bits"},
                 {9600, 9, 0, 0, "9 data bits"},
                 {9600, 8, 5, 0, "parity code 5"}};
    ASSERT_TRUE(m_port.Open(kPort));
    for (const Case& c : cases) {
        LineSettings line{c.baud, c.bits, c.parity, c.stopBits};
        EXPECT_FALSE(m_port.Configure(line)) << c.what;
    }
    SerialHandle closed;
    EXPECT_FALSE(closed.Configure(LineSettings{}));
}

// A pseudo-terminal has no wire: the kernel keeps every pty at 8 data bits
// without parity whatever is asked. The line reads back different from what
// was set, so the open fails, as it must on a line that cannot take its
// settings. A real UART takes all of these.
TEST_F(SerialLine, PseudoTerminalCannotHoldParityOrShortBytes) {
    struct Case {
        uint8_t bits, parity;
    } cases[] = {{5, 0}, {6, 0}, {7, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {7, 2}};
    ASSERT_TRUE(m_port.Open(kPort));
    for (const Case& c : cases) {
        LineSettings line{9600, c.bits, c.parity, 0};
        EXPECT_FALSE(m_port.Configure(line)) << int(c.bits) << " bits, parity code " << int(c.parity);
    }
    EXPECT_TRUE(m_port.Configure(LineSettings{}));
}

TEST_F(SerialLine, WaitInputWakesWhenTheDeviceSpeaks) {
    OpenRaw();
    std::thread device([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_device.Write("~20");
    });
    bool woke = m_port.WaitInput(5000);
    device.join();
    EXPECT_TRUE(woke);
    EXPECT_GT(m_port.Queued(), 0);
}

TEST_F(SerialLine, WaitInputOnASilentLineReturnsFalse) {
    OpenRaw();
    EXPECT_FALSE(m_port.WaitInput(30));
    EXPECT_FALSE(m_port.WaitInput(0));
    EXPECT_EQ(m_port.Queued(), 0);
    char byte;
    EXPECT_EQ(m_port.ReadQueued(&byte, 1), 0);
}

TEST_F(SerialLine, BytesPassUnchangedBothWays) {
    ASSERT_TRUE(m_port.Open(kPort));
    ASSERT_TRUE(m_device.MakeCooked());
    ASSERT_TRUE(m_port.Configure(LineSettings{}));
    // Carriage return and line feed, XON/XOFF, the interrupt character, NUL,
    // DEL and high bytes: a cooked line would translate or swallow each.
    const std::string bytes("~\r\n\x11\x13\x03\x04\x1a\x7f\x00\xff\x80 ok\r", 16);

    ASSERT_TRUE(m_device.Write(bytes));
    ASSERT_TRUE(WaitQueued(static_cast<int>(bytes.size())));
    EXPECT_EQ(ReadAll(), bytes);
    EXPECT_EQ(m_port.Queued(), 0);

    ASSERT_EQ(m_port.Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    EXPECT_EQ(m_device.ReadAvailable(2000, bytes.size()), bytes);
}

TEST_F(SerialLine, ReadQueuedTakesNoMoreThanAsked) {
    OpenRaw();
    ASSERT_TRUE(m_device.Write("abcdef"));
    ASSERT_TRUE(WaitQueued(6));
    char buffer[4] = {};
    EXPECT_EQ(m_port.ReadQueued(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(m_port.ReadQueued(buffer, 0), 0);
    EXPECT_EQ(m_port.ReadQueued(nullptr, 4), -1);
    EXPECT_EQ(ReadAll(), "ef");
}

TEST_F(SerialLine, PurgeDropsQueuedInput) {
    OpenRaw();
    ASSERT_TRUE(m_device.Write("stale answer"));
    ASSERT_TRUE(WaitQueued(12));
    EXPECT_TRUE(m_port.Purge());
    EXPECT_EQ(m_port.Queued(), 0);
    EXPECT_EQ(ReadAll(), "");

    ASSERT_TRUE(m_device.Write("new"));
    ASSERT_TRUE(WaitQueued(3));
    EXPECT_EQ(ReadAll(), "new");
}

TEST_F(SerialLine, PurgeRightAfterAWriteKeepsTheRequest) {
    OpenRaw();
    // A request followed at once by a purge (a command whose reply is not
    // awaited): the device still gets every byte, every time.
    const std::string request = "~20016045E0021FFD20\r";
    int whole = 0;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(m_port.Write(request.data(), static_cast<int>(request.size())),
                  static_cast<int>(request.size()));
        EXPECT_TRUE(m_port.Purge());
        if (m_device.ReadAvailable(500, request.size()) == request) ++whole;
    }
    EXPECT_EQ(whole, 40);
}

TEST_F(SerialLine, ConfigureStartsWithEmptyQueues) {
    ASSERT_TRUE(m_port.Open(kPort));
    ASSERT_TRUE(m_device.Write("noise from before"));
    ASSERT_TRUE(WaitQueued(17));
    ASSERT_TRUE(m_port.Configure(LineSettings{}));
    EXPECT_EQ(m_port.Queued(), 0);
}

TEST_F(SerialLine, WriteLoopsUntilALargeBlockIsOut) {
    OpenRaw();
    std::string block(200000, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
    std::string received;
    std::thread device([&] { received = m_device.ReadAvailable(10000, block.size()); });
    int written = m_port.Write(block.data(), static_cast<int>(block.size()));
    device.join();
    EXPECT_EQ(written, static_cast<int>(block.size()));
    EXPECT_TRUE(received == block) << "received " << received.size() << " bytes";
}

TEST_F(SerialLine, WriteGivesUpOnALineThatTakesNothing) {
    OpenRaw();
    // Nobody reads the device side: the queues fill and stay full.
    std::string block(1 << 20, 'x');
    int written = m_port.Write(block.data(), static_cast<int>(block.size()));
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(block.size()));
}

// A hung-up pty polls readable at once and for ever; the wait must not spin
// on it (it ends at once: the line is gone and has no input).
TEST_F(SerialLine, AHungUpLineHasNoInputAndCostsNoProcessor) {
    OpenRaw();
    m_device.CloseMaster();
    std::clock_t before = std::clock();
    EXPECT_FALSE(m_port.WaitInput(300));
    double cpuMs = 1000.0 * static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuMs, 150.0);
    EXPECT_LE(m_port.Queued(), 0);
    EXPECT_TRUE(m_port.Close());
}

TEST(SerialHandle, UnopenedHandleRefusesEverything) {
    SerialHandle port;
    char byte = 0;
    EXPECT_EQ(port.Write("x", 1), -1);
    EXPECT_EQ(port.Queued(), -1);
    EXPECT_FALSE(port.WaitInput(10));
    EXPECT_EQ(port.ReadQueued(&byte, 1), -1);
    EXPECT_FALSE(port.Purge());
    EXPECT_TRUE(port.Close());
}

}  // namespace
