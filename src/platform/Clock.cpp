#include "platform/Clock.h"

#include <atomic>

#include "platform/NeverDestroyed.h"

namespace varnex {
namespace {

class SystemClockImpl : public Clock {
public:
    uint64_t NowMs() override { return platform::MonotonicMs(); }
    void SleepMs(uint32_t ms) override { platform::SleepMs(ms); }
};

std::atomic<Clock*> g_current{nullptr};

}  // namespace

// Never destroyed: a read from a host's exit handler still stamps with it.
Clock& SystemClock() {
    static NeverDestroyed<SystemClockImpl> clock;
    return clock.Get();
}

Clock& CurrentClock() {
    Clock* clock = g_current.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : SystemClock();
}

void SetCurrentClock(Clock* clock) { g_current.store(clock, std::memory_order_release); }

uint64_t NowMs() { return CurrentClock().NowMs(); }

}  // namespace varnex
