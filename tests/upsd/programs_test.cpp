// The helpers that run the protocol's client programs: a program run to its
// end is waited for, never a program that another thread started meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "upsd/Programs.h"

namespace varnex::test {
namespace {

// A client run to its end (upsc) while another thread starts servers that
// live on (ser2net, a simulator): the client's output must end when the
// client does, not when the last program that came to hold its pipe ends.
TEST(RunProgram, EndsWithItsProgramWhileOthersStartedMeanwhileLiveOn) {
    TempDir dir;
    constexpr size_t kLiving = 64;
    std::vector<std::unique_ptr<BackgroundProgram>> living;
    std::atomic<bool> started{false};
    std::atomic<bool> runnerDone{false};
    std::atomic<int> failedRuns{0};
    std::thread runner([&] {
        do {
            std::string out;
            if (RunProgram({"true"}, &out) != 0) failedRuns.fetch_add(1);
        } while (!started.load());
        runnerDone.store(true);
    });
    for (size_t i = 0; i < kLiving; ++i) {
        living.push_back(std::make_unique<BackgroundProgram>());
        ASSERT_TRUE(living.back()->Start({"sleep", "600"}, dir.path() + "/sleep.log"));
    }
    started.store(true);
    const bool ended = Eventually([&] { return runnerDone.load(); });
    living.clear();  // stops them: a run held by one of them ends now
    runner.join();
    EXPECT_TRUE(ended) << "a run waited for a program started beside it";
    EXPECT_EQ(0, failedRuns.load());
}

}  // namespace
}  // namespace varnex::test
