// The command-line UPS driver against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <string>

#include "comm/ReturnCodes.h"
#include "drivers/SanTak.h"
#include "support/TextDriverRig.h"

using namespace varnex;
using Rig = varnex::test::TextDriverRig<CSanTak>;

namespace {

// Several entries exist for their limits: cmd-7 has a command too long to send whole, cmd-9 starts
// past the stored bytes, cmd-10 is longer than any stored line, and cmd-12 spans exactly the 82
// bytes. cmd-3 is left out on purpose of the request test, which needs a signal without a section.
const char kTable[] =
    "[cmd-1]\nSendCmd=Q1\ntype=UINT\nIndex=1\nLen=5\n"
    "[cmd-2]\nSendCmd=Q1\ntype=UINT\nIndex=7\nLen=5\n"
    "[cmd-5]\nSendCmd=Q5\ntype=UINT\nIndex=1\nLen=5\n"
    "[cmd-6]\nSendCmd=Q6\ntype=UINT\nIndex=7\nLen=3\n"
    "[cmd-7]\nSendCmd=ABCDEFGHIJKL\ntype=UINT\nIndex=1\nLen=3\n"
    "[cmd-9]\nSendCmd=Q1\ntype=UINT\nIndex=90\nLen=4\n"
    "[cmd-10]\nSendCmd=Q1\ntype=UINT\nIndex=0\nLen=400\n"
    "[cmd-11]\nSendCmd=Q1\ntype=ONEBYTE\nIndex=13\nLen=1\n"
    "[cmd-12]\nSendCmd=Q1\ntype=UINT\nIndex=0\nLen=82\n"
    "[cmd-14]\nSendCmd=QF\ntype=UINT\nIndex=1\nLen=5\n"
    "[cmd-15]\nSendCmd=QF\ntype=UINT\nIndex=7\nLen=3\n"
    "[cmd-20]\nSendCmd=T\n";

// Counting from 0, this holds 220.3 at index 1 and 140.0 at index 7. kRating below holds 230.0 at
// 1 and 045 at 7. Both live as long as the program, so the step and failure tables can keep plain
// pointers into them.
const std::string kStatus = "(220.3 140.0 1\r";
const std::string kRating = "#230.0 045\r";

TEST(SanTak, RequestIsTheCommandLineOfTheSignalsSection) {
    struct Case {
        const char* signal;
        const char* request;
    } cases[] = {
        {"cmd-1", "Q1\r"},
        {"cmd-14", "QF\r"},
        {"cmd-7", "ABCDEFGHI\r"},  // nine characters of "SendCmd" at most
        {"cmd-3", "\r"},           // no section: the CR alone
    };
    for (const Case& c : cases) {
        // A new driver for each case starts with empty groups, so cmd-7 and cmd-3 have to poll and
        // show their request.
        Rig rig("scantak_3c.ini", kTable);
        rig.port->answers.push_back(kStatus);
        EXPECT_EQ(0, rig.Read(c.signal)) << c.signal;
        ASSERT_EQ(1u, rig.Writes()) << c.signal;
        EXPECT_EQ(c.request, rig.LastRequest()) << c.signal;
    }
}

// The CR ends the answer early; 82 is the most the driver asks the port for when none comes.
TEST(SanTak, AnswerEndsAtItsCarriageReturnWithinEightyTwoBytes) {
    Rig rig("scantak_3c.ini", kTable);
    rig.port->answers.push_back(kStatus);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    ASSERT_EQ(1u, rig.port->rules.size());
    EXPECT_EQ(AnswerRule::kEndByte, rig.port->rules[0].kind);
    EXPECT_EQ('\r', rig.port->rules[0].value);
    EXPECT_EQ(82, rig.port->readLengths[0]);
}

// Reads in order on one driver: whether each wrote a request, and the value.
struct Step {
    // Names are matched with their case: the poll test uses CMD-1 as a signal of no group.
    const char* signal;
    const char* answer;  // queued before the read (nullptr: none)
    bool polls;
    const char* value;   // nullptr: buffer untouched
};

// The steps share the rig's driver, so their order matters: a step without an answer of its own
// decodes what an earlier one stored.
void RunSteps(Rig& rig, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        if (s.answer) rig.port->answers.push_back(s.answer);
        size_t before = rig.Writes();
        // Filling the buffer with marks first shows whether the read wrote a value, as a return
        // code of 0 alone does not.
        rig.Poison();
        ASSERT_EQ(0, rig.Read(s.signal)) << s.signal;
        EXPECT_EQ(s.polls, rig.Writes() > before) << s.signal;
        if (s.value) {
            // Only the expected length is compared, because marks may still stand behind the
            // decoded characters.
            EXPECT_EQ(s.value, rig.Value().substr(0, std::string(s.value).size())) << s.signal;
        } else {
            EXPECT_EQ('#', rig.value[0]) << s.signal;
        }
        // Time moves a little between steps, but twelve steps make 1200 ms, far below the 60000 ms
        // after which an answer is refused.
        rig.clock.Advance(100);
    }
}

// cmd-1 and cmd-14 poll on every read; the other signals of a group poll only while it is empty.
// Whatever answer the group holds then serves them, so cmd-6 takes 222 from the answer to Q5
// although its own command is Q6.
TEST(SanTak, PollDecisions) {
    Rig rig("scantak_3c.ini", kTable);
    RunSteps(rig, {
        {"cmd-5", "(111.1 222.2\r", true, "111.1"},   // empty group 1: polls with its own command
        {"cmd-6", nullptr, false, "222"},             // decodes from that answer
        {"cmd-1", kStatus.c_str(), true, "220.3"},    // the poll signal always polls
        {"cmd-1", "(220.9 140.0 0\r", true, "220.9"},
        {"cmd-2", nullptr, false, "140.0"},
        {"cmd-15", kRating.c_str(), true, "045"},     // empty group 2
        {"cmd-15", nullptr, false, "045"},
        {"cmd-14", "#231.0 046\r", true, "231.0"},
        {"cmd-15", nullptr, false, "046"},
        {"cmd-20", nullptr, false, nullptr},          // no group: nothing to decode
        {"cmd-99", nullptr, false, nullptr},
        {"CMD-1", nullptr, false, nullptr},
    });
    // The first request came from cmd-5, so an empty group is filled with the command of the
    // signal that was read, not with that of the poll signal.
    EXPECT_EQ("Q5\r", rig.port->requests[0]);
}

// Such a read succeeds without touching the port or the value, so a caller cannot tell from the
// code 0 that a value was delivered.
TEST(SanTak, SignalOfNoGroupOnANewDriverIsServedWithoutPolling) {
    Rig rig("scantak_3c.ini", kTable);
    EXPECT_EQ(0, rig.Read("cmd-20"));
    EXPECT_EQ(0u, rig.Writes());
    EXPECT_EQ(0, rig.port->reads);
    EXPECT_EQ('#', rig.value[0]);
}

// The answer polled at address 7 serves every address tried here, zero and negative ones included;
// Set, in contrast, refuses an address below 1 for cmd-20.
TEST(SanTak, AddressPlaysNoPartInReads) {
    Rig rig("scantak_3c.ini", kTable);
    rig.port->answers.push_back(kStatus);
    ASSERT_EQ(0, rig.Read("cmd-2", 7));
    for (int address : {0, -5, 1, 21, 300}) {
        rig.Poison();
        EXPECT_EQ(0, rig.Read("cmd-2", address)) << address;
        EXPECT_EQ("140.0", rig.Value().substr(0, 5));
    }
    EXPECT_EQ(1u, rig.Writes());
}

struct FailureCase {
    const char* name;
    int code;
    const char* answer;  // nullptr: silence
    int writeLimit;
    bool otherPort;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state; each case builds its own rig in the test body.
class SanTakFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SanTakFailures, CodeReturnedAnswerKept) {
    const FailureCase& c = GetParam();
    Rig rig("scantak_3c.ini", kTable);
    rig.port->answers.push_back(kStatus);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.clock.Advance(1000);
    if (c.answer) rig.port->answers.push_back(c.answer);
    // "Q1\r" has three bytes, so the limit of 2 in the short_write case cuts off the CR; -1 sets
    // no limit.
    rig.port->writeLimit = c.writeLimit;
    rig.Poison();
    EXPECT_EQ(c.code, rig.Read("cmd-1", 1, c.otherPort ? 4 : 3));
    EXPECT_EQ('#', rig.value[0]);
    rig.port->writeLimit = -1;
    // The old answer still serves, and ages from its own poll.
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-2"));
    EXPECT_EQ("140.0", rig.Value().substr(0, 5));
    // The good poll is now 1000 + 59000 = 60000 ms old, which is still served, and one more
    // millisecond ends it. Had the failed poll renewed the stamp, the answer would be 59001 ms old
    // at that point and the read would succeed.
    rig.clock.Advance(59000);
    EXPECT_EQ(0, rig.Read("cmd-2"));
    rig.clock.Advance(1);
    EXPECT_EQ(-1, rig.Read("cmd-2"));
    // The guard is free again.
    rig.port->answers.push_back(kStatus);
    EXPECT_EQ(0, rig.Read("cmd-1"));
}

INSTANTIATE_TEST_SUITE_P(Codes, SanTakFailures,
                         ::testing::Values(FailureCase{"silent", kNothingReceived, nullptr, -1, false},
                                           FailureCase{"short_write", kWriteIncomplete7, kStatus.c_str(), 2, false},
                                           FailureCase{"no_port", -1, kStatus.c_str(), -1, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique within the suite.
                             return std::string(info.param.name);
                         });

// The inner read runs while the outer one waits for its answer. It is turned away before it
// writes, although it belongs to the other group, and the same read goes through once the outer
// one has returned.
TEST(SanTak, SecondPollWhileTheFirstHoldsThePortIsBusy) {
    Rig rig("scantak_3c.ini", kTable);
    int inner = 0;
    rig.port->answers.push_back(kStatus);
    rig.port->duringRead = [&] { inner = rig.Read("cmd-14"); };
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(kPortBusy, inner);
    EXPECT_EQ(1u, rig.Writes());
    rig.port->answers.push_back(kRating);
    EXPECT_EQ(0, rig.Read("cmd-14"));
}

// Each group ages from its own last answer. Being stale does not make cmd-2 poll: it returns -1
// until a poll signal of its group brings a new answer.
TEST(SanTak, FreshnessAtTheLimitAndAStampPerGroup) {
    Rig rig("scantak_3c.ini", kTable);
    rig.port->answers.push_back(kStatus);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.clock.Advance(60000);
    EXPECT_EQ(0, rig.Read("cmd-2")) << "exactly the limit keeps the flag";
    rig.clock.Advance(1);
    EXPECT_EQ(-1, rig.Read("cmd-2"));
    EXPECT_EQ(-1, rig.Read("cmd-20")) << "stale refuses a signal of no group too";
    // An answer for group 2 renews group 2 only.
    rig.port->answers.push_back(kRating);
    EXPECT_EQ(0, rig.Read("cmd-14"));
    rig.Poison();
    EXPECT_EQ(-1, rig.Read("cmd-2"));
    rig.port->answers.push_back(kStatus);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(0, rig.Read("cmd-2"));
    EXPECT_EQ("140.0", rig.Value().substr(0, 5));
}

// The answer has 100 characters and no CR, so index 90 was sent but lies beyond what is stored.
// Two limits apply in turn: a field must lie within the 82 stored bytes, and at most 79 of its
// characters reach the value. cmd-12 meets the first exactly and is cut by the second.
TEST(SanTak, OnlyEightyTwoBytesCountAndFieldsStayInsideTheBuffers) {
    Rig rig("scantak_3c.ini", kTable);
    std::string longAnswer(100, 'x');
    longAnswer.replace(0, 6, "(220.3");
    rig.port->answers.push_back(longAnswer);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.Poison();
    EXPECT_EQ(kFieldAbsent, rig.Read("cmd-9")) << "index 90 lies past the 82 stored bytes";
    EXPECT_EQ(kFieldAbsent, rig.Read("cmd-10")) << "400 characters are more than the line holds";
    EXPECT_EQ('#', rig.value[0]) << "a field the line lacks leaves the value untouched";
    EXPECT_EQ(0, rig.Read("cmd-12"));
    EXPECT_EQ(0, rig.TouchedPast80());
    EXPECT_EQ(longAnswer.substr(0, 79), std::string(rig.value, 79));
    EXPECT_EQ('#', rig.value[79]) << "the 80th byte stays for the terminator";
}

// The refusals belong to cmd-20 alone among these cases, and a refused call does not flush. The
// value buffer stays untouched in each case.
TEST(SanTak, SetFlushesTheLineForCmd20AndSendsNothing) {
    struct Case {
        const char* signal;
        int address;
        int port;
        int code;
        int flushes;
    } cases[] = {
        {"cmd-20", 1, 3, 0, 1},
        {"cmd-20", 20, 3, 0, 1},
        {"cmd-1", 1, 3, 0, 0},    // any other signal: nothing at all
        {"cmd-20", 0, 3, -1, 0},  // address below 1
        {"cmd-20", -3, 3, -1, 0},
        {"cmd-20", 1, 4, -1, 0},  // no such port
    };
    for (const Case& c : cases) {
        Rig rig("scantak_3c.ini", kTable);
        rig.port->answers.push_back("left over\r");
        EXPECT_EQ(c.code, rig.driver.Set(rig.Args(c.signal, c.address, c.port))) << c.signal << " " << c.address;
        EXPECT_EQ(0u, rig.Writes());
        ASSERT_EQ(static_cast<size_t>(c.flushes), rig.port->readLengths.size());
        if (c.flushes) {
            EXPECT_EQ(0, rig.port->readLengths[0]) << "a read of zero bytes only flushes";
        }
        EXPECT_EQ('#', rig.value[0]);
    }
}

// Unlike a read, which reports kPortBusy, Set returns 0 here even though nothing was flushed.
// Flushing at that moment could throw away the answer the outer read is waiting for.
TEST(SanTak, SetWhileThePortIsBusySkipsTheFlush) {
    Rig rig("scantak_3c.ini", kTable);
    // A start value that Set is not expected to return, so a hook that never ran cannot pass for a
    // result of 0.
    int inner = -99;
    rig.port->answers.push_back(kStatus);
    rig.port->duringRead = [&] { inner = rig.driver.Set(rig.Args("cmd-20", 1, 3)); };
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(0, inner);
    EXPECT_EQ(1u, rig.port->readLengths.size()) << "only the read's own answer was read";
}

}  // namespace
