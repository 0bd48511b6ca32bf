#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace varnex::platform {

uint64_t MonotonicMs() {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepMs(uint32_t ms) { SleepUs(static_cast<uint64_t>(ms) * 1000u); }

void SleepUs(uint64_t us) {
    timespec rest{};
    rest.tv_sec = static_cast<time_t>(us / 1000000u);
    rest.tv_nsec = static_cast<long>(us % 1000000u) * 1000L;
    // A signal cuts the sleep short; sleep on for what is left.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace varnex::platform
