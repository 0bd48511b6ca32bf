// The UH31 UPS driver against a fake port and the manual clock: the UH11
// dialect with seven groups over a numbering with a gap ("cmd-60" to "cmd-72"
// in none) and the common return codes.
#include <gtest/gtest.h>

#include <string>

#include "comm/ReturnCodes.h"
#include "drivers/UpsUH31.h"
#include "support/DriverRig.h"

using namespace varnex;
using varnex::test::WithChar;
using varnex::test::YdtAnswer;

namespace {

// Builds the command table by number. The bounds are tried in ascending order and the first that
// fits wins, so 27 fails "<= 20" and gets 43.
std::string Table() {
    // Every signal 1..80 has a section: WORD at 13, the CID2 of its group.
    std::string text;
    for (int n = 1; n <= 80; ++n) {
        // The gap and 76 to 80 fall through to a valid "41". Their reads therefore stay off the
        // line because no group holds them, not because a command is missing.
        const char* cid2 = n <= 20 ? "41" : n <= 27 ? "43" : n <= 45 ? "44" : n <= 59 ? "E2"
                         : n == 73 ? "E1" : n == 74 ? "E3" : n == 75 ? "E4" : "41";
        text += "[cmd-" + std::to_string(n) + "]\nSendCmd=" + cid2 +
                "\ntype=WORD\nIndex=13\nLen=4\n";
    }
    return text;
}

struct Rig : varnex::test::DriverRig<CUpsUH31> {
    Rig() : DriverRig("upsuh31.ini", Table(), "21", "2A") {}
};

TEST(UpsUH31, RequestBytes) {
    // ADR is again the low byte: 20 gives 14 and 511 gives FF. One step up in a CID2 digit lowers
    // CHKSUM by one, as E3 with FD91 and E4 with FD90 show.
    const varnex::test::RequestCase cases[] = {
        {"cmd-1", 1, "~21012A410000FDA4\r"},   {"cmd-21", 20, "~21142A430000FD9E\r"},
        {"cmd-28", 1, "~21012A440000FDA1\r"},  {"cmd-46", 3, "~21032AE20000FD90\r"},
        {"cmd-73", 1, "~21012AE10000FD93\r"},  {"cmd-74", 1, "~21012AE30000FD91\r"},
        {"cmd-75", 1, "~21012AE40000FD90\r"},  {"cmd-46", 511, "~21FF2AE20000FD67\r"},
    };
    Rig rig;
    for (const auto& c : cases) varnex::test::ExpectRequest(rig, c.signal, c.address, c.request);
}

// Which reads go to the line, in this order, and which group's slot fills.
TEST(UpsUH31, PollDecisionsOverTheGroupsAndTheGap) {
    struct Step {
        int signal;
        bool polls;
        int filled;  // the slot that holds an answer after the step, or -1
    };
    // Slots follow the group order, not the signal numbers: cmd-46 to cmd-59 fill slot 4, while
    // cmd-73 fills slot 3. cmd-50 polls only while its group is empty, but cmd-46, cmd-28, cmd-1
    // and cmd-21 poll even when theirs is filled.
    const Step steps[] = {
        {50, true, 4},   {50, false, 4},  {59, false, 4}, {46, true, 4},   // group 5
        {45, true, 2},   {29, false, 2},  {28, true, 2},                   // group 3
        {20, true, 0},   {2, false, 0},   {1, true, 0},                    // group 1
        {27, true, 1},   {21, true, 1},   {22, false, 1},                  // group 2
        {73, true, 3},   {73, true, 3},   {74, true, 5},  {75, true, 6},  {75, true, 6},
        {60, false, -1}, {66, false, -1}, {72, false, -1}, {76, false, -1},
    };
    Rig rig;
    for (const Step& s : steps) {
        varnex::test::ExpectPolls(rig, s.signal, s.polls);
        // With -1 there is no slot to look at, since the signal belongs to no group.
        if (s.filled >= 0) {
            EXPECT_FALSE(rig.driver.CacheForTesting().Empty(s.filled, 0)) << s.signal;
        }
    }
}

// Signals in the gap succeed without touching line, cache or buffer as long as the object is
// fresh. Once its only answer is older than 60000 ms they are refused like the others.
TEST(UpsUH31, TheGapNeverPollsAndFollowsFreshness) {
    Rig rig;
    for (int n = 60; n <= 72; ++n) {
        rig.Poison();
        EXPECT_EQ(0, rig.Read("cmd-" + std::to_string(n))) << n;
        EXPECT_TRUE(rig.Untouched()) << n;
    }
    EXPECT_EQ(0u, rig.Sent());
    for (int g = 0; g < 7; ++g) EXPECT_TRUE(rig.driver.CacheForTesting().Empty(g, 0));
    rig.Answer("0102");
    ASSERT_EQ(0, rig.Read("cmd-46"));
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-65"));
    EXPECT_TRUE(rig.Untouched());
    rig.clock.Advance(60000);
    EXPECT_EQ(0, rig.Read("cmd-50"));
    EXPECT_EQ("258", rig.Value());
    rig.clock.Advance(1);
    EXPECT_EQ(-1, rig.Read("cmd-65"));
    EXPECT_EQ(-1, rig.Read("cmd-50"));
    // 0103 differs from the 0102 of group 5, so the 258 read at the end can only come from group
    // 5's own answer.
    rig.Answer("0103");
    ASSERT_EQ(0, rig.Read("cmd-73"));
    EXPECT_EQ(-1, rig.Read("cmd-50")) << "a poll of another group renews that group only";
    rig.Answer("0102");
    // cmd-46 is the poll signal of its group; cmd-50 can't renew it, because a stale slot is still
    // a filled one.
    ASSERT_EQ(0, rig.Read("cmd-46"));
    EXPECT_EQ(0, rig.Read("cmd-50"));
    EXPECT_EQ("258", rig.Value());
}

TEST(UpsUH31, EveryAddressSharesTheObjectsAnswers) {
    Rig rig;
    rig.Answer("0003", "00", 3);
    ASSERT_EQ(0, rig.Read("cmd-46", 3));
    EXPECT_EQ(0, rig.Read("cmd-50", 1));
    EXPECT_EQ("3", rig.Value());
    // An address far beyond one byte finds the same slot, as cached reads do not select by
    // address.
    EXPECT_EQ(0, rig.Read("cmd-59", 1 << 20));
    EXPECT_EQ(1u, rig.Sent());
}

using varnex::test::FailureCase;

class UpsUH31Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UpsUH31Failures, CommonCodesCacheKeptGuardFree) {
    Rig rig;
    // The two signals must share a group: cmd-46 polls and meets the failure, and cmd-50 then
    // shows whether the earlier answer survived.
    varnex::test::ExpectFailureKeepsCacheAndStamp(rig, "cmd-46", "cmd-50", GetParam());
}

const std::string kGood = YdtAnswer("21", 1, "2A", "00", "0102");

// These codes come from the common list, not from the driver class as in UH11. 201 INFO characters
// plus 18 of framing give 219, one more than the 218 in the case's name. Size() - 3 is the third
// CHKSUM digit.
INSTANTIATE_TEST_SUITE_P(
    Codes, UpsUH31Failures,
    ::testing::Values(
        FailureCase{"silent", kNothingReceived, "", -1},
        FailureCase{"short_write", kWriteIncomplete7, kGood, 17},
        FailureCase{"length_digit", kLengthBad, WithChar(kGood, 9, '0'), -1},
        FailureCase{"checksum", kChecksumBad, WithChar(kGood, kGood.size() - 3, 'X'), -1},
        FailureCase{"rtn01", kRtnError, YdtAnswer("21", 1, "2A", "01", "0102"), -1},
        FailureCase{"rtnE2", kRtnError, YdtAnswer("21", 1, "2A", "E2", "0102"), -1},
        FailureCase{"rtn07", kRtnError, YdtAnswer("21", 1, "2A", "07", "0102"), -1},
        FailureCase{"longer_than_218", kChecksumBad, YdtAnswer("21", 1, "2A", "00", std::string(201, '0')),
                    -1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(UpsUH31, BusyPortAndNoPort) {
    Rig rig;
    int busy = 0;
    rig.Answer("0001");
    // The nested poll belongs to another group, so the refusal comes from the shared port guard
    // and not from a filled slot.
    rig.port->duringRead = [&] { busy = rig.Read("cmd-73"); };
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(kPortBusy, busy);
    EXPECT_EQ(1u, rig.Sent());
    // Slot 3 is cmd-73's; a refused poll must leave it empty.
    EXPECT_TRUE(rig.driver.CacheForTesting().Empty(3, 0));
    EXPECT_EQ(-1, rig.Read("cmd-1", 1, 9));
    EXPECT_EQ(1u, rig.Sent());
}

}  // namespace
