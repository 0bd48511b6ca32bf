// The system clock and the swap of the clock the drivers stamp answers with.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "support/ManualClock.h"

using namespace varnex;

namespace {

TEST(SystemClock, NeverGoesBackAndSleepMovesIt) {
    uint64_t last = platform::MonotonicMs();
    for (int i = 0; i < 1000; ++i) {
        uint64_t now = SystemClock().NowMs();
        // Equality is allowed, since many calls fall within one millisecond. The first value comes
        // from the platform function, so both must count from the same origin.
        ASSERT_GE(now, last);
        last = now;
    }
    uint64_t before = platform::MonotonicMs();
    SystemClock().SleepMs(20);
    EXPECT_GE(platform::MonotonicMs() - before, 20u);
}

TEST(CurrentClock, SwapsToATestClockAndBack) {
    EXPECT_EQ(&CurrentClock(), &SystemClock());
    {
        test::ManualClock manual(1000);
        EXPECT_EQ(&CurrentClock(), static_cast<Clock*>(&manual));
        // Sleeping on the manual clock just moves its time, 1000 + 500 = 1500.
        CurrentClock().SleepMs(500);
        EXPECT_EQ(CurrentClock().NowMs(), 1500u);
    }
    EXPECT_EQ(&CurrentClock(), &SystemClock());

    // A null pointer selects the system clock.
    SetCurrentClock(nullptr);
    EXPECT_EQ(&CurrentClock(), &SystemClock());
}

}  // namespace
