// A port whose line lives on the test's manual clock: bytes arrive at the
// times they were scheduled for, waiting for input moves the clock on, and
// whatever has arrived is purged before a request is written and after an
// answer is read, as a serial port does. Bytes scheduled for later stay on the
// line, so an answer that comes after its window closed, or a second copy of
// one, reaches the exchange that happens to be under way then. The answer is
// collected by the library's own answer reader; the answer window costs
// nothing but clock.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "comm/AnswerReader.h"
#include "comm/SerialPort.h"
#include "support/ManualClock.h"

namespace varnex::test {

class ClockPort : public CSerialPort, private AnswerInput {
public:
    // Told of every request written, at the clock's time after the purge.
    using OnWrite = std::function<void(const std::string& request, uint64_t atMs)>;
    // Told of every read: when its window opened and when it closes.
    using OnRead = std::function<void(uint64_t openedMs, uint64_t closesMs)>;
    // Asked, before the line is waited on, for what arrives up to `untilMs`
    // from a unit that talks by itself.
    using OnWait = std::function<void(uint64_t untilMs)>;

    explicit ClockPort(ManualClock& clock) : m_clock(clock) {}

    OnWrite onWrite;
    OnRead onRead;
    OnWait onWait;

    // Bytes that reach the line at `atMs` (after what was scheduled for the same time).
    void Schedule(uint64_t atMs, const std::string& bytes) {
        if (!bytes.empty()) m_arrivals.emplace(atMs, bytes);
    }

    int Write(const char* data, int length) override {
        if (data == nullptr || length <= 0) return 0;
        // The line is quiet for a turnaround after the last byte heard.
        if (m_heard && m_clock.NowMs() < m_lastHeardMs + kTurnaroundMs)
            m_clock.Set(m_lastHeardMs + kTurnaroundMs);
        Purge();
        if (onWrite) onWrite(std::string(data, static_cast<size_t>(length)), m_clock.NowMs());
        return length;
    }

    int Read(char* buffer, int length, const AnswerRule& rule) override {
        if (buffer == nullptr || length <= 0) return 0;
        // What a unit talking by itself sent before the read is old.
        if (rule.kind == AnswerRule::kNextLine) Purge();
        const uint64_t opened = m_clock.NowMs();
        const uint32_t window = AnswerWindowMs(length);
        if (onRead) onRead(opened, opened + window);
        uint64_t heard = 0;
        int n = CollectAnswer(*this, buffer, length, rule, AnswerTiming{opened, window, QuietGapMs()}, &heard);
        if (heard != 0) {
            m_heard = true;
            m_lastHeardMs = heard;
        }
        Purge();
        return n > 0 ? n : 0;
    }

private:
    uint64_t NowMs() override { return m_clock.NowMs(); }

    bool WaitInput(uint32_t timeoutMs) override {
        if (!m_queued.empty()) return true;
        const uint64_t until = m_clock.NowMs() + timeoutMs;
        if (onWait) onWait(until);
        if (!m_arrivals.empty() && m_arrivals.begin()->first <= until) {
            if (m_arrivals.begin()->first > m_clock.NowMs()) m_clock.Set(m_arrivals.begin()->first);
            TakeArrived();
            return true;
        }
        m_clock.Set(until);
        return false;
    }

    int ReadQueued(char* buffer, int length) override {
        TakeArrived();
        int n = length < static_cast<int>(m_queued.size()) ? length : static_cast<int>(m_queued.size());
        m_queued.copy(buffer, static_cast<size_t>(n));
        m_queued.erase(0, static_cast<size_t>(n));
        return n;
    }

    void TakeArrived() {
        while (!m_arrivals.empty() && m_arrivals.begin()->first <= m_clock.NowMs()) {
            m_queued += m_arrivals.begin()->second;
            m_arrivals.erase(m_arrivals.begin());
        }
    }

    // Drops what has arrived; what is still on its way stays.
    void Purge() {
        TakeArrived();
        m_queued.clear();
    }

    ManualClock& m_clock;
    std::multimap<uint64_t, std::string> m_arrivals;
    std::string m_queued;
    bool m_heard = false;
    uint64_t m_lastHeardMs = 0;
};

}  // namespace varnex::test
