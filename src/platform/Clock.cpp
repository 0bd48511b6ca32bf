#include "platform/Clock.h"

#include <atomic>

namespace varnex {
namespace {

class SystemClockImpl : public Clock {
public:
    uint64_t NowMs() override { return platform::MonotonicMs(); }
    void SleepMs(uint32_t ms) override { platform::SleepMs(ms); }
};

std::atomic<Clock*> g_current{nullptr};

}  // namespace

Clock& SystemClock() {
    static SystemClockImpl clock;
    return clock;
}

Clock& CurrentClock() {
    Clock* clock = g_current.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : SystemClock();
}

void SetCurrentClock(Clock* clock) { g_current.store(clock, std::memory_order_release); }

uint64_t NowMs() { return CurrentClock().NowMs(); }

}  // namespace varnex
