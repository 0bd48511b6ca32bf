// Waiting for an answer by the wire time of the bytes it still needs: on a
// line whose bytes come one character time apart, the collection sleeps
// through the bytes it knows must come (by the rule, or by what the
// request's last answer took) instead of waking at each, takes exactly the
// same answer, and still ends when the answer is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "comm/AnswerReader.h"

using namespace varnex;

namespace {

// A paced line on a clock of its own: byte k of `bytes` arrives at
// firstMs + k * charMs. It counts its wake-ups (a wait that found bytes, a
// paced sleep) and keeps what the last answer took, as a port does.
class PacedLine : public AnswerInput {
public:
    PacedLine(std::string bytes, uint64_t firstMs, uint64_t charMs)
        : m_bytes(std::move(bytes)), m_firstMs(firstMs), m_charMs(charMs) {}

    // The next read's bytes, on a new clock; what was learned stays.
    void Next(std::string bytes) {
        m_bytes = std::move(bytes);
        m_at = 0;
        m_now = 0;
        wakeUps = 0;
        paced = 0;
    }

    uint64_t NowMs() override { return m_now; }
    bool WaitInput(uint32_t timeoutMs) override {
        if (Arrived() > m_at) {
            ++wakeUps;
            return true;
        }
        if (m_at < m_bytes.size()) {
            const uint64_t next = m_firstMs + m_at * m_charMs;
            if (next <= m_now + timeoutMs) {
                m_now = std::max(m_now, next);
                ++wakeUps;
                return true;
            }
        }
        m_now += timeoutMs;
        return false;
    }
    int ReadQueued(char* buffer, int length) override {
        int n = static_cast<int>(Arrived() - m_at);
        if (n > length) n = length;
        std::memcpy(buffer, m_bytes.data() + m_at, static_cast<size_t>(n));
        m_at += static_cast<size_t>(n);
        return n;
    }
    bool AwaitBytes(int count, uint64_t untilMs) override {
        ++wakeUps;
        ++paced;
        lastAwait = count;
        m_now = std::min(untilMs, m_now + static_cast<uint64_t>(count) * m_charMs);
        return true;
    }
    int ExpectedBytes() override { return expected; }
    void AnswerTook(int count) override { expected = count; }

    // When byte `index` of the line arrives.
    uint64_t ArrivalMs(size_t index) const { return m_firstMs + index * m_charMs; }

    int wakeUps = 0;
    int paced = 0;
    int lastAwait = 0;
    int expected = 0;

private:
    size_t Arrived() const {
        if (m_now < m_firstMs) return 0;
        return std::min(m_bytes.size(), static_cast<size_t>((m_now - m_firstMs) / m_charMs) + 1);
    }

    std::string m_bytes;
    uint64_t m_firstMs;
    uint64_t m_charMs;
    size_t m_at = 0;
    uint64_t m_now = 0;
};

std::string Collect(PacedLine& line, const AnswerRule& rule, int length = 512, uint64_t* endMs = nullptr) {
    std::string buffer(static_cast<size_t>(length), '\0');
    int n = CollectAnswer(line, &buffer[0], length, rule, AnswerTiming{0, 3000, 100}, nullptr);
    if (endMs != nullptr) *endMs = line.NowMs();
    return buffer.substr(0, static_cast<size_t>(n > 0 ? n : 0));
}

const std::string kRequest = "~20014642E00201FD35\r";
const std::string kAnswer = "~2001460090A0001140350E40A2450E40FA11\r";

struct PacedCase {
    const char* name;
    AnswerRule rule;
    std::string line;    // what comes, from the first byte
    std::string answer;  // what the collection gives
    bool knownAtOnce;    // the rule alone tells how many bytes must come
};

void PrintTo(const PacedCase& c, std::ostream* os) { *os << c.name; }

class Paced : public ::testing::TestWithParam<PacedCase> {};

// The answer is the one the rule takes, and the collection ends when its last
// byte arrives; the first read of a rule that tells its length, and every
// read once the request was answered before, wakes a few times, not at
// every byte; what it learns is every byte taken up to the answer's end.
TEST_P(Paced, TakesTheSameAnswerWithFewWakeUpsAndEndsWhenItIsWhole) {
    const PacedCase& c = GetParam();
    PacedLine line(c.line, 20, 1);
    const size_t last = c.line.find(c.answer) + c.answer.size() - 1;

    uint64_t endMs = 0;
    EXPECT_EQ(Collect(line, c.rule, 512, &endMs), c.answer);
    EXPECT_EQ(endMs, line.ArrivalMs(last)) << "ends when the answer's last byte arrives";
    if (c.knownAtOnce) {
        EXPECT_LE(line.wakeUps, 3) << "a wake-up for each byte";
    }
    EXPECT_EQ(line.expected, static_cast<int>(last + 1));

    line.Next(c.line);
    EXPECT_EQ(Collect(line, c.rule, 512, &endMs), c.answer);
    EXPECT_EQ(endMs, line.ArrivalMs(last));
    EXPECT_LE(line.wakeUps, 3) << "the answer's length was known from the last one";
    EXPECT_GE(line.paced, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Paced,
    ::testing::Values(
        PacedCase{"exact_length", AnswerRule::ExactLength(29), std::string(29, 'x') + "after", std::string(29, 'x'),
                  true},
        PacedCase{"end_byte", AnswerRule::EndByte('\r'), "(230.1 229.8 050.0 100 49.9 2.27 35.0 00110000\r",
                  "(230.1 229.8 050.0 100 49.9 2.27 35.0 00110000\r", false},
        PacedCase{"end_byte_with_fewest", AnswerRule::EndByte('\r').Formed("(", nullptr).Holding(32),
                  "(230.1 229.8 050.0 100 49.9 2.27\r", "(230.1 229.8 050.0 100 49.9 2.27\r", true},
        PacedCase{"echo_then_answer", AnswerRule::EndByte('\r').SkippingEcho(kRequest.data(), 20), kRequest + kAnswer,
                  kAnswer, false},
        PacedCase{"counted", AnswerRule::Counted("#", 2), "#12abcdefghijkl++", "#12abcdefghijkl", false},
        PacedCase{"stray_bytes_before_a_formed_answer", AnswerRule::EndByte('\r').Formed("(", nullptr),
                  std::string("\n\0\n", 3) + "(1 2 3\r", "(1 2 3\r", false}));

TEST(Paced, AnAnswerShorterThanTheLastOneIsTakenWhole) {
    // The last answer took 40 bytes; this one ends at 12: the wait that
    // expected more gives way to the end byte, and nothing after it is taken.
    PacedLine line("(1 2 3 4 5 \r" + std::string(40, 'z'), 20, 1);
    line.expected = 40;
    EXPECT_EQ(Collect(line, AnswerRule::EndByte('\r')), "(1 2 3 4 5 \r");
    EXPECT_EQ(line.expected, 12);
}

TEST(Paced, AnAnswerLongerThanTheLastOneIsAwaitedToItsEnd) {
    PacedLine line(std::string(60, 'a') + "\r", 20, 1);
    line.expected = 20;
    uint64_t endMs = 0;
    EXPECT_EQ(Collect(line, AnswerRule::EndByte('\r'), 512, &endMs), std::string(60, 'a') + "\r");
    EXPECT_EQ(endMs, line.ArrivalMs(60));
    EXPECT_EQ(line.expected, 61);
}

TEST(Paced, AWaitNeverAsksForMoreThanTheBufferHolds) {
    PacedLine line(std::string(100, 'b'), 20, 1);
    line.expected = 100;
    EXPECT_EQ(Collect(line, AnswerRule::ExactLength(100), 16), std::string(16, 'b'));
    EXPECT_LE(line.lastAwait, 15);
}

TEST(Paced, TheWindowBoundsAPacedWait) {
    // The device stops after five bytes of a 200-byte answer: the paced wait
    // ends with the window, and an answer taken only whole gives nothing.
    PacedLine line("#200abcde", 20, 1);
    uint64_t endMs = 0;
    EXPECT_EQ(Collect(line, AnswerRule::Counted("#", 3), 512, &endMs), "");
    EXPECT_EQ(endMs, 3000u);
}

TEST(Paced, AnAnswerCutByTheWindowTeachesNothing) {
    PacedLine line("abc", 20, 1);
    line.expected = 7;
    EXPECT_EQ(Collect(line, AnswerRule::EndByte('\r')), "abc");
    EXPECT_EQ(line.expected, 7);
}

}  // namespace
