// An exchange on a terminal line whose device sends its answer at the line's
// pace, one character time per byte: the reading thread sleeps through the
// bytes the answer needs instead of waking at each, and takes the answer whole.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "comm/Exchange.h"
#include "comm/SerialPort.h"
#include "support/Pty.h"
#include "support/TempDir.h"

using namespace varnex;
using varnex::test::Pty;

namespace {

constexpr unsigned kPort = 7;

long VoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The device: takes the request, then sends `answer` one character time per byte.
void Answer(Pty& device, size_t requestLength, const std::string& answer, double charMs) {
    if (device.ReadAvailable(5000, requestLength).size() < requestLength) return;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < answer.size(); ++i) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double, std::milli>(charMs * static_cast<double>(i + 1))));
        if (!device.Write(answer.substr(i, 1))) return;
    }
}

struct WakeCase {
    const char* name;
    AnswerRule rule;
    std::string answer;
};

void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.name; }

class PacedTerminalLine : public ::testing::Test {
protected:
    test::TempDir dir;
    Pty device;

    void SetUp() override {
        ASSERT_TRUE(device.ok());
        ASSERT_TRUE(device.LinkAs(dir.path(), kPort));
        setenv("VARNEX_COM_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("VARNEX_COM_DIR"); }

    void Open(CSerialPort& port) {
        PortSettings settings{};
        settings.port = static_cast<uint8_t>(kPort);
        settings.baudRate = 9600;
        settings.byteSize = 8;
        ASSERT_EQ(1, port.Configure(&settings));
    }

    // One exchange; the reading thread's voluntary context switches in it.
    long Round(CSerialPort& port, const AnswerRule& rule, const std::string& answer, std::string* got,
               const std::string& request = "~20014642E00201FD35\r") {
        std::thread unit([&] { Answer(device, request.size(), answer, port.CharacterMs()); });
        char reply[512] = {};
        int n = 0;
        const long before = VoluntarySwitches();
        int rc = Exchange(port, static_cast<int>(kPort), 1, request.data(), static_cast<int>(request.size()), reply,
                          sizeof reply, rule, ExchangeCodes{50206, 50203}, &n);
        const long switches = VoluntarySwitches() - before;
        unit.join();
        *got = rc == 0 ? std::string(reply, static_cast<size_t>(n)) : "";
        return switches;
    }
};

class PacedTerminal : public PacedTerminalLine, public ::testing::WithParamInterface<WakeCase> {};

// The second exchange of a request knows how long its answer was; an exact
// length is known at once. A wake-up per byte would cost one switch each.
TEST_P(PacedTerminal, AnAnswerCostsAFewWakeUpsNotOnePerByte) {
    const WakeCase& c = GetParam();
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));

    std::string got;
    Round(port, c.rule, c.answer, &got);
    ASSERT_EQ(got, c.answer);
    const long switches = Round(port, c.rule, c.answer, &got);
    EXPECT_EQ(got, c.answer);
    EXPECT_LT(switches, static_cast<long>(c.answer.size() / 4))
        << "the reading thread woke for nearly every byte of the answer";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PacedTerminal,
    ::testing::Values(WakeCase{"end_byte", AnswerRule::EndByte('\r'), "~2001460090A0" + std::string(120, '5') + "\r"},
                      WakeCase{"exact_length", AnswerRule::ExactLength(100), std::string(100, 'x')}));

// A poll sends many requests in turn, each with an answer of its own length:
// every one of them is remembered, not only the few that fit beside each other.
TEST_F(PacedTerminalLine, EachOfManyRequestsInTurnKeepsItsAnswersLength) {
    CSerialPort port;
    ASSERT_NO_FATAL_FAILURE(Open(port));
    constexpr int kRequests = 20;
    // Requests that differ only in the high bits of three characters.
    auto requestOf = [](int i) {
        const char kinds[] = {'!', 'A', 'a'};
        return std::string("~Q") + kinds[i / 9] + kinds[(i / 3) % 3] + kinds[i % 3] + "\r";
    };
    auto answerOf = [](int i) { return "(" + std::string(static_cast<size_t>(40 + i), '7') + "\r"; };
    std::string got;
    for (int i = 0; i < kRequests; ++i) {
        Round(port, AnswerRule::EndByte('\r'), answerOf(i), &got, requestOf(i));
        ASSERT_EQ(got, answerOf(i));
    }
    long switches = 0, bytes = 0;
    for (int i = 0; i < kRequests; ++i) {
        switches += Round(port, AnswerRule::EndByte('\r'), answerOf(i), &got, requestOf(i));
        EXPECT_EQ(got, answerOf(i));
        bytes += static_cast<long>(answerOf(i).size());
    }
    EXPECT_LT(switches, bytes / 4) << "requests forgot the length of their answers";
}

}  // namespace
