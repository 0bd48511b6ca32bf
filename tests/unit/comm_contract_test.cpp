// The pieces every driver shares: signal names, the group table, the
// freshness rule, the port guard, the port pool and the fatal report's text.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm/DeviceBase.h"
#include "comm/Exchange.h"
#include "comm/FatalReport.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"
#include "comm/SignalGroups.h"
#include "log/Log.h"
#include "support/FakePort.h"
#include "support/LogCapture.h"

using namespace varnex;

namespace {

// Tests the shared building blocks one by one, from the signal's text to the bytes on the port. A
// name becomes a number, the number picks a group, and the group with the state of its slot
// decides whether to poll; the cache and the freshness rule then say what may be served. The guard
// keeps a port to one user at a time, and Exchange does a single write and read on it. The last
// tests cover the trace line and the fatal report, which ends the process.
TEST(SignalNumber, OnlyTheExactTextCounts) {
    // 0 stands for "no signal", so "cmd-0" gives the same result as a malformed name. Leading
    // zeros are refused, six digits still pass, and seven give 0.
    struct Case {
        const char* text;
        int number;
    } cases[] = {{"cmd-1", 1},    {"cmd-61", 61}, {"cmd-183", 183}, {"cmd-0", 0},
                 {"cmd-01", 0},   {"cmd--1", 0},  {"cmd-+1", 0},    {"Cmd-1", 0},
                 {"cmd-1 ", 0},   {" cmd-1", 0},  {"cmd-", 0},      {"cmd", 0},
                 {"", 0},         {nullptr, 0},   {"cmd-9999999", 0}, {"cmd-999999", 999999}};
    for (const Case& c : cases) EXPECT_EQ(c.number, SignalNumber(c.text)) << (c.text ? c.text : "null");
}

// Two groups in the shape of the second battery monitor: B's last signal never polls.
const SignalGroup kTwoGroups[] = {{1, 46, 46, {3, 0}}, {47, 82, 81, {49, 0}}};

TEST(SignalGroups, PollDecisionFollowsEmptinessAndPollSignals) {
    struct Case {
        int signal;
        bool emptyA, emptyB;
        bool poll;
    } cases[] = {
        {10, true, true, true},    {10, false, true, false}, {50, true, true, true},
        {50, true, false, false},  {82, true, true, false},  {3, false, false, true},
        {49, false, false, true},  {83, true, true, false},  {0, true, true, false},
    };
    // Signal 10 polls only while group A is empty, and 50 looks at B alone. 3 and 49 are poll
    // signals and poll with both groups filled. 82 belongs to the second group but does not poll
    // even when that is empty, and 83 and 0 belong to no group.
    for (const Case& c : cases) {
        bool poll = NeedsPoll(kTwoGroups, 2, c.signal, [&](int g) { return g == 0 ? c.emptyA : c.emptyB; });
        EXPECT_EQ(c.poll, poll) << "cmd-" << c.signal << " emptyA " << c.emptyA << " emptyB " << c.emptyB;
    }
    EXPECT_EQ(0, GroupOfSignal(kTwoGroups, 2, 46));
    EXPECT_EQ(1, GroupOfSignal(kTwoGroups, 2, 82));
    EXPECT_EQ(-1, GroupOfSignal(kTwoGroups, 2, 83));
}

TEST(Freshness, RuleAtTheBoundaries) {
    struct Case {
        bool polled;
        uint64_t poll, now;
        int before, after;
    } cases[] = {
        {true, 1000, 61000, 1, 1},   // exactly the limit: unchanged
        {true, 1000, 61000, 0, 0},   // exactly the limit: unchanged, also when stale
        {true, 1000, 61001, 1, 0},   {true, 1000, 60999, 0, 1},
        {false, 0, 1ull << 40, 1, 1},  // never polled keeps its flag
        {true, 0, 60001, 1, 0},      // a poll at clock 0 is a poll like any other
        {true, 5000, 4000, 0, 1},    // a clock behind the stamp counts as age 0
    };
    // An age above the limit gives 0, one below it gives 1, and an equal one keeps the flag. In
    // the last row 4000 - 5000 would wrap in unsigned arithmetic to a huge age and wrongly drop
    // the flag.
    for (const Case& c : cases)
        EXPECT_EQ(c.after, ApplyFreshness(c.polled, c.poll, c.now, 60000, c.before))
            << c.poll << " " << c.now << " " << c.before;
}

TEST(ResponseCache, StoreCutsAndPads) {
    ResponseCache<2, 3, 8> cache;
    EXPECT_TRUE(cache.Empty(1, 2));
    cache.Store(1, 2, "ABCDEFGHIJ", 10);
    EXPECT_EQ(std::string("ABCDEFGH"), std::string(cache.Answer(1, 2), 8));
    // The short answer must also wipe the older CDEFGH, or fields past its end would decode
    // characters of the previous answer.
    cache.Store(1, 2, "XY", 2);
    EXPECT_EQ(std::string("XY\0\0\0\0\0\0", 8), std::string(cache.Answer(1, 2), 8));
    EXPECT_TRUE(cache.Empty(0, 2));
    EXPECT_EQ(-1, SlotOfAddress(0, 3));
    EXPECT_EQ(2, SlotOfAddress(3, 3));
    EXPECT_EQ(-1, SlotOfAddress(4, 3));
}

const GuardReportTexts kGuardTexts = {".\\Test.cpp", 1, "create", 2, "close"};

TEST(PortGuard, TakeIsExclusiveAndTheHolderFreesIt) {
    PortGuard guard(kGuardTexts);
    {
        GuardHolder first(guard);
        ASSERT_TRUE(first.Taken());
        GuardHolder second(guard);
        EXPECT_FALSE(second.Taken());
    }
    EXPECT_FALSE(guard.Busy()) << "a holder that did not take the guard must not free it";
    GuardHolder again(guard);
    EXPECT_TRUE(again.Taken());
}

TEST(PortGuard, ExactlyOneOfManyThreadsTakesIt) {
    for (int round = 0; round < 50; ++round) {
        // Nothing gives the guard back after TryTake, so each round needs a new one. The joins
        // must come before the count, and before the guard the threads refer to goes out of scope.
        PortGuard guard(kGuardTexts);
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                if (guard.TryTake()) winners++;
            });
        for (auto& t : threads) t.join();
        ASSERT_EQ(1, winners.load());
    }
}

TEST(PortPool, FindsByFullNumberAndKeepsOrder) {
    CDeviceBase pool;
    auto* a = new test::FakePort();
    auto* b = new test::FakePort();
    // 259 is 256 + 3, so a port number cut to one byte would make both entries look the same.
    ASSERT_TRUE(pool.AddPort(259, a));
    ASSERT_TRUE(pool.AddPort(3, b));
    EXPECT_EQ(a, pool.FindPort(259));
    EXPECT_EQ(b, pool.FindPort(3));
    EXPECT_EQ(nullptr, pool.FindPort(4));
    EXPECT_EQ(1, pool.CloseAllPorts());
}

TEST(PortPool, OpeningAMissingPortLeavesThePoolEmpty) {
    CDeviceBase pool;
    // Port number 0 names no device on any platform.
    EXPECT_EQ(0, pool.OpenComPort(0, 0, 9600, 8, 0, 0, 0));
    EXPECT_EQ(nullptr, pool.FindPort(0));
}

TEST(FatalReport, MessageNamesCallUnitLineAndReason) {
    char text[512];
    FormatFatalMessage("CloseHandle(m_hSemComm)", ".\\BatteryAdu.cpp", 42, "The handle is invalid.",
                       text, sizeof text);
    EXPECT_STREQ(
        "\nThe following call failed at line 42 in .\\BatteryAdu.cpp:\n\n    CloseHandle(m_hSemComm)"
        "\n\nReason: The handle is invalid.\n",
        text);
    char small[16];
    FormatFatalMessage("x", "y", 1, "z", small, sizeof small);
    // 16 bytes hold 15 characters and the terminator, which std::string needs to find the end.
    EXPECT_EQ(15u, std::string(small).size());
}

TEST(Exchange, WritesReadsAndReportsEachFailure) {
    test::FakePort port;
    char answer[32];
    int n = -1;
    // The first code reports an incomplete write, the second a missing answer; different values
    // show which step failed.
    const ExchangeCodes codes{111, 222};
    port.answers.push_back("~ANSWER\r");
    EXPECT_EQ(0, Exchange(port, 1, 1, "REQ", 3, answer, sizeof answer, AnswerRule::EndByte('\r'), codes, &n));
    EXPECT_EQ(8, n);
    EXPECT_EQ("~ANSWER\r", std::string(answer, 8));
    EXPECT_EQ(0, answer[8]);
    EXPECT_EQ(222, Exchange(port, 1, 1, "REQ", 3, answer, sizeof answer, AnswerRule::EndByte('\r'), codes, &n));
    EXPECT_EQ(0, n);
    // Two of the three request characters go out, so the exchange stops before its read.
    port.writeLimit = 2;
    EXPECT_EQ(111, Exchange(port, 1, 1, "REQ", 3, answer, sizeof answer, AnswerRule::EndByte('\r'), codes, &n));
    EXPECT_EQ(2, port.reads) << "no read after an incomplete write";
    EXPECT_EQ(222, Exchange(port, 1, 1, "", 0, answer, sizeof answer, AnswerRule::EndByte('\r'), codes, &n));
    EXPECT_EQ(2, port.reads) << "an empty request waits for no answer";
}

TEST(Trace, LineShowsPortAddressHexAndText) {
    test::LogCaptureScope capture;
    TraceBytes("->", 3, 7, "~20\r", 4);
    auto records = capture.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("port 3 addr 7 -> 4 bytes: 7E 32 30 0D |~20.|", records[0].text);
    EXPECT_EQ("root", records[0].category);
    // At three characters a byte the hex part alone would need 15000, so the line has to be cut.
    std::string big(5000, 'A');
    TraceBytes("<-", 3, 7, big.data(), static_cast<int>(big.size()));
    EXPECT_LT(capture.Records().back().text.size(), 1024u);
}

}  // namespace

namespace {

TEST(FatalReportDeathTest, EndsTheProcessWithCodeOneAfterTheReport) {
    // The threadsafe style starts the test program afresh for the child process instead of only
    // forking, which matters because other tests here start threads. The pattern ends at "Reason:
    // " because the text for error 12 depends on the platform.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FatalError("m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", ".\\BatteryAdu.cpp", 27, 12),
                ::testing::ExitedWithCode(1),
                "The following call failed at line 27 in \\.\\\\BatteryAdu\\.cpp:.*m_hSemComm = "
                "CreateEvent\\(NULL, TRUE, TRUE, 0\\).*Reason: ");
}

}  // namespace
