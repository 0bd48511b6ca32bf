// Answer collection into buffers shorter than the request it echoes: the
// beginning of the echo that turns out not to be one is given back as the
// start of the answer, never more of it than the buffer holds.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "comm/AnswerReader.h"

using namespace varnex;

namespace {

// The line's bytes, one per millisecond.
class ByteLine : public AnswerInput {
public:
    explicit ByteLine(std::string bytes) : m_bytes(std::move(bytes)) {}
    uint64_t NowMs() override { return m_now; }
    bool WaitInput(uint32_t timeoutMs) override {
        if (m_queued < m_bytes.size() || m_at < m_queued) {
            if (m_at == m_queued) {
                ++m_queued;
                ++m_now;
            }
            return true;
        }
        m_now += timeoutMs;
        return false;
    }
    int ReadQueued(char* buffer, int length) override {
        int n = static_cast<int>(m_queued - m_at);
        if (n > length) n = length;
        std::memcpy(buffer, m_bytes.data() + m_at, static_cast<size_t>(n));
        m_at += static_cast<size_t>(n);
        return n;
    }

private:
    std::string m_bytes;
    size_t m_queued = 0;
    size_t m_at = 0;
    uint64_t m_now = 0;
};

struct ShortBufferCase {
    const char* name;
    int length;
    const char* line;
    const char* answer;  // what the buffer must hold
};

void PrintTo(const ShortBufferCase& c, std::ostream* os) { *os << c.name; }

class ShortBuffer : public ::testing::TestWithParam<ShortBufferCase> {};

TEST_P(ShortBuffer, KeepsWithinTheBuffer) {
    const ShortBufferCase& c = GetParam();
    const std::string request = "~11012A410000FDA5\r";
    constexpr size_t kGuard = 32;
    std::vector<char> buffer(static_cast<size_t>(c.length) + kGuard, '#');
    ByteLine line(c.line);
    AnswerRule rule = AnswerRule::EndByte('\r').SkippingEcho(request.data(), static_cast<int>(request.size()));
    int n = CollectAnswer(line, buffer.data(), c.length, rule, AnswerTiming{0, 3000, 100}, nullptr);
    EXPECT_EQ(std::string(c.answer), std::string(buffer.data(), static_cast<size_t>(n > 0 ? n : 0)));
    for (size_t i = static_cast<size_t>(c.length); i < buffer.size(); ++i)
        ASSERT_EQ('#', buffer[i]) << "byte " << i << " written past the buffer";
}

INSTANTIATE_TEST_SUITE_P(
    EchoLongerThanBuffer, ShortBuffer,
    ::testing::Values(
        // Seven bytes like the request, then another: the buffer holds one.
        ShortBufferCase{"one_byte_after_seven_echo_bytes", 1, "~11012A010000FDA5\r", "~"},
        ShortBufferCase{"four_bytes_after_seven_echo_bytes", 4, "~11012A010000FDA5\r", "~110"},
        ShortBufferCase{"exactly_the_echo_beginning", 7, "~11012A010000FDA5\r", "~11012A"},
        ShortBufferCase{"room_for_all", 64, "~11012A010000FDA5\r", "~11012A010000FDA5\r"},
        ShortBufferCase{"whole_echo_then_answer", 3, "~11012A410000FDA5\r~1101", "~11"}),
    [](const ::testing::TestParamInfo<ShortBufferCase>& info) { return std::string(info.param.name); });

}  // namespace
