// Monotonic time for the library: 64-bit milliseconds that never wrap in practice.
#pragma once
#include <cstdint>

namespace varnex {

// Any thread may call the system clock. A clock put in with SetCurrentClock
// is called on every thread that reads, and must bear that (ManualClock bears
// one thread only); the swap itself is atomic.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

// The operating system's monotonic clock.
Clock& SystemClock();

// The clock the drivers stamp answers with; the system clock unless a test swapped it.
Clock& CurrentClock();
// Passing nullptr restores the system clock.
void SetCurrentClock(Clock* clock);
// The current clock's time: what answers are stamped and judged fresh with.
uint64_t NowMs();

namespace platform {
uint64_t MonotonicMs();
void SleepMs(uint32_t ms);
// A sleep finer than a millisecond where the system has one (else rounded up).
void SleepUs(uint64_t us);
}  // namespace platform

}  // namespace varnex
