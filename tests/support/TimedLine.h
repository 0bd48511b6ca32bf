// A line on a clock of its own: bytes arrive at the times they were given
// (ms after the read began), and waiting for input moves the clock on. What
// is left when the read ends goes away with the line.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "comm/AnswerReader.h"

namespace varnex::test {

// Not thread-safe: the one read that collects an answer from it, on its own
// thread.
class TimedLine : public AnswerInput {
public:
    // Adds bytes arriving at `atMs`; pieces go in arrival order.
    void Add(uint64_t atMs, const std::string& bytes) { m_pieces.emplace_back(atMs, bytes); }

    uint64_t NowMs() override { return m_now; }
    bool WaitInput(uint32_t timeoutMs) override {
        if (!m_queued.empty()) return true;
        if (!m_pieces.empty() && m_pieces.front().first <= m_now + timeoutMs) {
            m_now = std::max(m_now, m_pieces.front().first);
            m_queued += m_pieces.front().second;
            m_pieces.pop_front();
            return true;
        }
        m_now += timeoutMs;
        return false;
    }
    int ReadQueued(char* buffer, int length) override {
        int n = std::min(length, static_cast<int>(m_queued.size()));
        std::memcpy(buffer, m_queued.data(), static_cast<size_t>(n));
        m_queued.erase(0, static_cast<size_t>(n));
        return n;
    }

private:
    uint64_t m_now = 0;
    std::deque<std::pair<uint64_t, std::string>> m_pieces;
    std::string m_queued;
};

}  // namespace varnex::test
