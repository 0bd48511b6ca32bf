// A device server that sends, just after a connection opens, bytes it held
// from the device from before (an old answer): the first request of the
// connection, at the first connect and after a reconnect, reads the device's
// true answer, never the held bytes, on raw TCP and RFC 2217.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/Exchange.h"
#include "comm/SerialPort.h"
#include "comm/lines/TcpLine.h"
#include "support/HoldingServer.h"
#include "support/LogCapture.h"

using namespace varnex;
using varnex::test::HoldingServer;

namespace {

constexpr unsigned kPort = 8;
const std::string kHeld = "199.0\r";
const std::string kTrue = "231.0\r";

PortSettings Settings() {
    PortSettings s{};
    s.port = static_cast<uint8_t>(kPort);
    s.baudRate = 9600;
    s.byteSize = 8;
    return s;
}

// One exchange: the answer, or "#code".
std::string Ask(CSerialPort& port) {
    char answer[64] = {};
    int got = 0;
    int rc = Exchange(port, kPort, 1, "read\r", 5, answer, sizeof answer, AnswerRule::EndByte('\r'),
                      ExchangeCodes{50206, 50203}, &got);
    return rc == 0 ? std::string(answer, static_cast<size_t>(got)) : "#" + std::to_string(rc);
}

// The server kept to its schedule closely enough to judge the line by: no
// held piece came as late as a quiet line's settle time after the one before
// (or after the connection opened). On a machine too loaded for that, the
// session says nothing either way.
bool OnSchedule(const HoldingServer::Session& session, size_t pieces) {
    if (session.heldSentMs.size() != pieces) return false;
    long long before = 0;
    for (long long at : session.heldSentMs) {
        if (at - before >= static_cast<long long>(TcpLine::kSettleQuietMs)) return false;
        before = at;
    }
    return true;
}

class HeldBytesAtConnect : public ::testing::TestWithParam<HoldingServer::Kind> {
protected:
    test::LogCaptureScope log;
};

TEST_P(HeldBytesAtConnect, TheFirstRequestOfEachConnectionReadsTheTrueAnswer) {
    const std::vector<HoldingServer::Held> held = {{0, kHeld}, {10, kHeld}, {30, kHeld}};
    HoldingServer server(GetParam(), held, kTrue);
    ASSERT_NE(0, server.Port());
    const std::string url = server.Url();

    // The first answer of a session, judged when the server kept its schedule.
    int judged[2] = {0, 0};  // at a first connect, at a reconnect
    auto judge = [&](int kind, const std::string& answer, const char* what) {
        // The server's schedule runs on whatever the client does: wait for its end.
        std::vector<HoldingServer::Session> sessions = server.Sessions();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!sessions.empty() && sessions.back().heldSentMs.size() < held.size() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sessions = server.Sessions();
        }
        ASSERT_FALSE(sessions.empty());
        const HoldingServer::Session& session = sessions.back();
        if (!OnSchedule(session, held.size())) return;
        ++judged[kind];
        EXPECT_EQ(kTrue, answer) << what;
        EXPECT_GT(session.firstRequestMs, session.heldSentMs.back())
            << what << ": the request was written before the line had gone quiet";
    };
    for (int attempt = 0; attempt < 5 && (judged[0] == 0 || judged[1] == 0); ++attempt) {
        CSerialPort port;
        PortSettings s = Settings();
        ASSERT_EQ(1, port.Configure(&s, url.c_str()));
        judge(0, Ask(port), "first connect");
        EXPECT_EQ(kTrue, Ask(port)) << "the next request of the session";

        // The server drops the connection: the next exchanges connect again
        // by themselves; the first answer that comes is the new session's.
        server.Drop();
        const size_t sessions = server.Sessions().size();
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            answer = Ask(port);
            if (answer[0] != '#') break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(sessions + 1, server.Sessions().size()) << "connected again once";
        judge(1, answer, "reconnect");
        port.Close();
    }
    EXPECT_GT(judged[0], 0) << "the server never kept its schedule at a first connect";
    EXPECT_GT(judged[1], 0) << "the server never kept its schedule at a reconnect";
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldBytesAtConnect,
                         ::testing::Values(HoldingServer::kRaw, HoldingServer::kRfc2217),
                         [](const ::testing::TestParamInfo<HoldingServer::Kind>& info) {
                             return std::string(info.param == HoldingServer::kRaw ? "RawTcp" : "Rfc2217");
                         });

}  // namespace
