// A clock that moves only when a test moves it, installed for one scope.
#pragma once
#include "platform/Clock.h"

namespace varnex::test {

// Not thread-safe: the test's own thread only (drivers read it on the thread
// that calls them).
class ManualClock : public Clock {
public:
    explicit ManualClock(uint64_t startMs = 0) : m_now(startMs) { SetCurrentClock(this); }
    ~ManualClock() override { SetCurrentClock(nullptr); }
    uint64_t NowMs() override { return m_now; }
    void SleepMs(uint32_t ms) override { m_now += ms; }
    void Advance(uint64_t ms) { m_now += ms; }
    void Set(uint64_t ms) { m_now = ms; }

private:
    uint64_t m_now;
};

}  // namespace varnex::test
