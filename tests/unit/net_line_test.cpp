// A port opened on the line URL of a serial device server: ser2net started here, serving a pseudo-terminal that stands in for the device.
// Bytes cross exact both ways on raw TCP and RFC 2217, the settings of the
// port reach the device's terminal through RFC 2217, and a server that is
// gone, refuses or says nothing costs no more than one answer window.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "comm/Exchange.h"
#include "comm/SerialPort.h"
#include "comm/lines/TcpLine.h"
#include "support/LogCapture.h"
#include "support/Pty.h"
#include "support/Ser2net.h"
#include "support/ServedPty.h"
#include "support/TempDir.h"

using namespace varnex;
using varnex::test::Pty;
using varnex::test::Ser2net;

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

constexpr unsigned kPort = 7;

PortSettings Settings(uint32_t baud = 9600, int bits = 8, int parity = 0, int stop = 0) {
    PortSettings s{};
    s.port = static_cast<uint8_t>(kPort);
    s.baudRate = baud;
    s.byteSize = static_cast<uint8_t>(bits);
    s.parity = static_cast<uint8_t>(parity);
    s.stopBits = static_cast<uint8_t>(stop);
    return s;
}

std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes + "\xFF\xFF\xFF";
}

// A device on a pseudo-terminal behind ser2net; the port opens its URL.
class BehindServer : public ::testing::TestWithParam<Ser2net::Kind> {
protected:
    test::LogCaptureScope log;
    test::ServedPty served;
    Pty& device = served.device;
    Ser2net& server = served.server;
    std::string url;
    CSerialPort port;

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(served.Start(GetParam(), &why)) << why;
        url = server.Url(0);
    }
    void TearDown() override { port.Close(); }
    int Open() {
        PortSettings s = Settings();
        return port.Configure(&s, url.c_str());
    }
};

TEST_P(BehindServer, EveryByteValueCrossesExactBothWays) {
    ASSERT_EQ(1, Open());
    const std::string request = std::string("\xFF\x01\xFF\xFF\r\n\x00\xF0", 8);
    ASSERT_EQ(static_cast<int>(request.size()), port.Write(request.data(), static_cast<int>(request.size())));
    EXPECT_EQ(request, device.ReadAvailable(2000, request.size()));

    const std::string answer = AllByteValues();
    std::thread reply([&] { device.Write(answer); });
    char buffer[512] = {};
    int n = port.Read(buffer, sizeof buffer, AnswerRule::ExactLength(static_cast<int>(answer.size())));
    reply.join();
    ASSERT_EQ(static_cast<int>(answer.size()), n);
    EXPECT_EQ(answer, std::string(buffer, static_cast<size_t>(n)));
}

// An answer whose bytes come one at a time still ends at its end byte, and
// a 0xFF right before that byte is kept.
TEST_P(BehindServer, AnAnswerInPiecesEndsAtItsEndByte) {
    ASSERT_EQ(1, Open());
    std::thread reply([&] {
        device.ReadAvailable(2000, 4);
        for (char c : std::string("\x7E\xFF\x10\xFF\r", 5)) {
            device.Write(std::string(1, c));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    char answer[64] = {};
    int got = 0;
    EXPECT_EQ(0, Exchange(port, kPort, 1, "ping", 4, answer, sizeof answer, AnswerRule::EndByte('\r'),
                          ExchangeCodes{50206, 50203}, &got));
    reply.join();
    EXPECT_EQ(std::string("\x7E\xFF\x10\xFF\r", 5), std::string(answer, static_cast<size_t>(got)));
}

// The server stops: the next exchange finds the line gone at once and gives
// the write code; once it is back, exchanges go through without a new Configure.
TEST_P(BehindServer, AServerThatGoesAndComesBackIsReconnected) {
    ASSERT_EQ(1, Open());
    server.Stop();
    EXPECT_EQ(CSerialPort::kReopenFailed, port.ReopenIfBroken());
    EXPECT_EQ(0, port.Write("ping", 4));
    // Refused, not timed out: the connection was not waited on.
    EXPECT_TRUE(log.Holds("connection refused"));

    ASSERT_TRUE(server.Start()) << server.Error();
    // Tries are spaced out after a failure: wait for the one that connects.
    auto deadline = Clock::now() + std::chrono::milliseconds(TcpLine::kMaxBackoffMs * 3);
    CSerialPort::ReopenResult result = CSerialPort::kReopenFailed;
    while (result == CSerialPort::kReopenFailed && Clock::now() < deadline) {
        result = port.ReopenIfBroken();
        if (result == CSerialPort::kReopenFailed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(CSerialPort::kReopened, result);
    ASSERT_EQ(4, port.Write("ping", 4));
    EXPECT_EQ("ping", device.ReadAvailable(2000, 4));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BehindServer, ::testing::Values(Ser2net::kRaw, Ser2net::kRfc2217),
                         [](const ::testing::TestParamInfo<Ser2net::Kind>& info) {
                             return std::string(info.param == Ser2net::kRaw ? "RawTcp" : "Rfc2217");
                         });

struct LineCase {
    uint32_t baud;
    int bits, parity, stop;
    speed_t speed;
    tcflag_t size;
    tcflag_t parityBits;  // PARENB and PARODD as the terminal shows them
    bool twoStops;
};

// Some kernels' pseudo-terminals keep the rate and the stop bits set on them
// but not the data size or the parity; those are checked where they are kept.
bool TerminalsKeepFraming() {
    Pty probe;
    termios line{};
    if (!probe.ok() || tcgetattr(probe.fd(), &line) != 0) return false;
    line.c_cflag = (line.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
    termios kept{};
    return tcsetattr(probe.fd(), TCSANOW, &line) == 0 && tcgetattr(probe.fd(), &kept) == 0 &&
           (kept.c_cflag & (CSIZE | PARENB)) == (CS7 | PARENB);
}

class Rfc2217Settings : public ::testing::TestWithParam<LineCase> {};

// The server's own config says 9600n81: whatever the terminal then holds came
// through the COM-PORT option.
TEST_P(Rfc2217Settings, ThePortsSettingsAreTheTerminals) {
    const LineCase& c = GetParam();
    test::ServedPty served;
    std::string why;
    ASSERT_TRUE(served.Start(Ser2net::kRfc2217, &why)) << why;
    const Pty& device = served.device;
    CSerialPort port;
    PortSettings s = Settings(c.baud, c.bits, c.parity, c.stop);
    ASSERT_EQ(1, port.Configure(&s, served.server.Url(0).c_str()));
    termios line{};
    ASSERT_EQ(0, tcgetattr(device.fd(), &line));
    EXPECT_EQ(c.speed, cfgetospeed(&line));
    EXPECT_EQ(c.twoStops, (line.c_cflag & CSTOPB) != 0);
    if (TerminalsKeepFraming()) {
        EXPECT_EQ(c.size, line.c_cflag & CSIZE);
        EXPECT_EQ(c.parityBits, line.c_cflag & (PARENB | PARODD));
    }
    const double bits = 1 + c.bits + (c.parity != 0 ? 1 : 0) + (c.stop == 2 ? 2 : 1);
    EXPECT_NEAR(bits * 1000.0 / c.baud, port.CharacterMs(), 1e-9)
        << "the timing follows the serial side's rate";
    port.Close();
}

INSTANTIATE_TEST_SUITE_P(Lines, Rfc2217Settings,
                         ::testing::Values(LineCase{19200, 8, 0, 0, B19200, CS8, 0, false},
                                           LineCase{2400, 7, 2, 0, B2400, CS7, PARENB, false},
                                           LineCase{4800, 8, 0, 2, B4800, CS8, 0, true},
                                           LineCase{1200, 7, 1, 0, B1200, CS7, PARENB | PARODD, false}));

// A listener that never says a word (nor accepts): the kernel completes the
// connection, and nothing more happens.
class SilentServer {
public:
    SilentServer() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(m_fd, 4) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~SilentServer() {
        if (m_fd >= 0) close(m_fd);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST(NetworkLineOpen, ARefusedConnectionFailsTheOpenAtOnceWithItsReason) {
    test::LogCaptureScope log;
    const int free = Ser2net::FreePort();
    for (const char* scheme : {"tcp", "rfc2217"}) {
        const std::string url = std::string(scheme) + "://127.0.0.1:" + std::to_string(free);
        CSerialPort port;
        PortSettings s = Settings();
        EXPECT_EQ(0, port.Configure(&s, url.c_str())) << scheme;
    }
    // Refused, not timed out: the open did not wait for its connect limit.
    EXPECT_TRUE(log.Holds("connection refused"));
}

TEST(NetworkLineOpen, AServerThatNeverAnswersCostsAtMostOneAnswerWindow) {
    test::LogCaptureScope log;
    SilentServer silent;
    ASSERT_NE(0, silent.Port());
    // RFC 2217: the option is never taken up, and the open gives up.
    {
        const std::string url = "rfc2217://127.0.0.1:" + std::to_string(silent.Port());
        CSerialPort port;
        PortSettings s = Settings();
        auto start = Clock::now();
        EXPECT_EQ(0, port.Configure(&s, url.c_str()));
        EXPECT_LT(MsSince(start), CSerialPort::kAnswerWindowMs + 1000);
        EXPECT_TRUE(log.Holds("did not take up the COM-PORT option"));
    }
    // Raw TCP: the connection stands, and a read hears nothing within its window.
    const std::string url = "tcp://127.0.0.1:" + std::to_string(silent.Port());
    CSerialPort port;
    PortSettings s = Settings();
    ASSERT_EQ(1, port.Configure(&s, url.c_str()));
    char answer[16];
    int got = 0;
    auto start = Clock::now();
    EXPECT_EQ(50203, Exchange(port, kPort, 1, "ping", 4, answer, sizeof answer, AnswerRule::EndByte('\r'),
                              ExchangeCodes{50206, 50203}, &got));
    EXPECT_LT(MsSince(start), CSerialPort::kAnswerWindowMs + 1000);
}

// A raw port offered where RFC 2217 is expected: the server never takes up
// the option, and the open says so rather than talking telnet into the device.
TEST(NetworkLineOpen, ARawPortNamedAsRfc2217FailsTheOpen) {
    test::LogCaptureScope log;
    test::ServedPty served;
    std::string why;
    ASSERT_TRUE(served.Start(Ser2net::kRaw, &why)) << why;
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(served.server.Port(0));
    CSerialPort port;
    PortSettings s = Settings();
    EXPECT_EQ(0, port.Configure(&s, url.c_str()));
    EXPECT_TRUE(log.Holds("COM-PORT option"));
}

}  // namespace
