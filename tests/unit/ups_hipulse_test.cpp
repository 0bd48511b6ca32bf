// The "hipulse_u.ini" UPS driver against a fake port and the manual clock:
// its requests byte for byte, the poll decision of its six answer groups
// with the quiet "cmd-25", the decoder from the table, every return code and
// RTN verdict in its own check order, answers that never go stale, and the
// per-address caches. It logs nothing.
#include <gtest/gtest.h>

#include <string>

#include "comm/ReturnCodes.h"
#include "drivers/UpsHipulse.h"
#include "support/DriverRig.h"
#include "support/LogCapture.h"

using namespace varnex;
using varnex::test::LogCaptureScope;
using varnex::test::WithBadChecksum;
using varnex::test::WithChar;
using varnex::test::WithLengthDigit;

namespace {

// Index counts characters from the start of the whole answer: "~" and the twelve characters of
// header and LENGTH fill 0 to 12, so INFO begins at 13 and, after its two-character DATAFLAG, the
// first field is at 15. Each group has its first signal, one from inside and its last. The extra
// sections on 41 vary one thing each: the type, a missing type, a missing SendCmd, or a field near
// the end of the stored answer. The last section has a valid command but a signal that belongs to
// no group.
const char kTable[] =
    "[cmd-1]\nSendCmd=41\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-2]\nSendCmd=41\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-3]\nSendCmd=41\nType=WORD\nIndex=15\nLen=4\n"
    "[cmd-4]\nSendCmd=41\nType=NUMBER\nIndex=15\nLen=8\n"
    "[cmd-5]\nSendCmd=41\nIndex=15\nLen=8\n"
    "[cmd-6]\nSendCmd=41\nType=UINT\nIndex=250\nLen=8\n"
    "[cmd-7]\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-8]\nSendCmd=41X\ntype=BYTE\nIndex=13\nLen=2\n"
    "[cmd-14]\nSendCmd=41\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-15]\nSendCmd=E1\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-16]\nSendCmd=E1\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-24]\nSendCmd=E1\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-25]\nSendCmd=E1\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-26]\nSendCmd=E1\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-28]\nSendCmd=E1\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-29]\nSendCmd=E2\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-30]\nSendCmd=E2\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-44]\nSendCmd=E2\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-45]\nSendCmd=E3\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-46]\nSendCmd=E3\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-61]\nSendCmd=E3\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-62]\nSendCmd=43\nType=BYTE\nIndex=15\nLen=2\n"
    "[cmd-63]\nSendCmd=43\nType=BYTE\nIndex=17\nLen=2\n"
    "[cmd-74]\nSendCmd=43\nType=BYTE\nIndex=15\nLen=2\n"
    "[cmd-75]\nSendCmd=44\nType=BYTE\nIndex=15\nLen=2\n"
    "[cmd-76]\nSendCmd=44\nType=BYTE\nIndex=17\nLen=2\n"
    "[cmd-134]\nSendCmd=44\nType=BYTE\nIndex=15\nLen=2\n"
    "[cmd-135]\nSendCmd=44\nType=BYTE\nIndex=15\nLen=2\n";

// FLOAT 1.0 at 15, 10.0 at 23 (after DATAFLAG at 13); as BYTE: 0x00 at 15, 0x80 at 17.
const std::string kInfo = "00" "0000803F" "00002041";

// "11" and "2A" frame the requests on either side of the address, as in "~11012A", and the
// hand-built answers of this file use the same pair.
struct Rig : test::DriverRig<CUpsHipulse> {
    Rig() : DriverRig("hipulse_u.ini", kTable, "11", "2A") {}
};

// The last four digits are the two's complement of the character sum. For "11012A410000" the sum
// is 0x25B, and 0x10000 - 0x25B gives FDA5; E1 in place of 41 adds 17 to the sum and gives FD94.
TEST(UpsHipulse, RequestBytes) {
    // The address goes out as two upper-case hex digits, so 20 becomes "14", 10 becomes "0A" and
    // 15 becomes "0F".
    const test::RequestCase cases[] = {
        {"cmd-1", 1, "~11012A410000FDA5\r"},  {"cmd-15", 1, "~11012AE10000FD94\r"},
        {"cmd-29", 1, "~11012AE20000FD93\r"}, {"cmd-45", 1, "~11012AE30000FD92\r"},
        {"cmd-62", 1, "~11012A430000FDA3\r"}, {"cmd-75", 1, "~11012A440000FDA2\r"},
        {"cmd-1", 20, "~11142A410000FDA1\r"}, {"cmd-75", 10, "~110A2A440000FD92\r"},
        {"cmd-45", 15, "~110F2AE30000FD7D\r"},
        {"cmd-8", 2, "~11022A410000FDA4\r"},  // "SendCmd" of three characters: the first two
    };
    // A new rig for each case keeps every group empty, which is what makes "cmd-8" poll: it is not
    // the first signal of its group and would otherwise be served from the cache.
    for (const auto& c : cases) {
        Rig rig;
        test::ExpectRequest(rig, c.signal, c.address, c.request, kInfo, c.address);
    }
}

struct GroupCase {
    // Counted from 0, as the cache counts it.
    int group;
    // Polls on every read, whether or not the group holds an answer.
    const char* first;
    const char* other;  // polls while the group is empty
    // The upper edge of the group: the next number up belongs to the next group, or to none after
    // "cmd-134".
    const char* last;
};

// A change to a group's range in the driver has to be matched here, since the edges of
// neighbouring groups meet: "cmd-14" reads from group 0 and "cmd-15" from group 1.
const GroupCase kGroups[] = {
    {0, "cmd-1", "cmd-2", "cmd-14"},    {1, "cmd-15", "cmd-16", "cmd-28"},
    {2, "cmd-29", "cmd-30", "cmd-44"},  {3, "cmd-45", "cmd-46", "cmd-61"},
    {4, "cmd-62", "cmd-63", "cmd-74"},  {5, "cmd-75", "cmd-76", "cmd-134"},
};

// The request counts trace the rule: one poll fills the group, two further reads add none, and two
// reads of the first signal add one each, which makes three.
TEST(UpsHipulse, PollDecisions) {
    for (const GroupCase& c : kGroups) {
        SCOPED_TRACE(c.first);
        Rig rig;
        // Empty: another signal of the group polls and fills only this group.
        rig.Answer(kInfo);
        // The last argument is the number of groups to look through. The macro is needed because a
        // fatal assertion inside a helper only leaves the helper; without it the test would run on
        // with an unfilled group.
        ASSERT_NO_FATAL_FAILURE(test::ExpectPollFillsOnly(rig, c.other, c.group, 6));
        // Filled: the others decode from it, the first signal always polls.
        ASSERT_EQ(0, rig.Read(c.last));
        // No answer is queued for these two reads, so a poll here would come back as
        // kNothingReceived as well as raise the count.
        ASSERT_EQ(0, rig.Read(c.other));
        EXPECT_EQ(1u, rig.Requests());
        rig.Answer(kInfo);
        ASSERT_EQ(0, rig.Read(c.first));
        rig.Answer(kInfo);
        ASSERT_EQ(0, rig.Read(c.first));
        EXPECT_EQ(3u, rig.Requests());
    }
}

// "cmd-25" shares a group with "cmd-15" but never fetches for it, so it shows whatever that group
// holds, or zero when it holds nothing.
TEST(UpsHipulse, Cmd25NeverPollsAndIsServedFromTheOutputAnswer) {
    Rig rig;
    EXPECT_EQ(0, rig.Read("cmd-25"));
    EXPECT_EQ(0u, rig.Requests());
    EXPECT_EQ(0, rig.port->reads);
    EXPECT_EQ("0.000000", rig.Value()) << "the empty slot decodes as zero";
    // Decoding the empty slot must not mark it as filled, or "cmd-24" below would stop polling.
    EXPECT_TRUE(rig.driver.CacheForTesting().Empty(1, 0));
    // Its neighbours do poll the empty group.
    rig.Answer(kInfo);
    ASSERT_EQ(0, rig.Read("cmd-24"));
    EXPECT_EQ(1u, rig.Requests());
    rig.Answer("00" "00000040" "00004040");  // 2.0, 3.0
    // The group is already filled by "cmd-24", but a first signal polls anyway and replaces 10.0
    // at index 23 with 3.0.
    ASSERT_EQ(0, rig.Read("cmd-15"));
    // The buffer is overwritten first so that the value checked next can only come from the
    // "cmd-25" read.
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-25"));
    EXPECT_EQ("3.000000", rig.Value());
    EXPECT_EQ(2u, rig.Requests());
    // Another address's group 2 is still empty.
    EXPECT_EQ(0, rig.Read("cmd-25", 2));
    EXPECT_EQ("0.000000", rig.Value());
    rig.Answer(kInfo, "00", 2);
    // Third request in all, after "cmd-24" and "cmd-15": the "cmd-25" read at address 2 left that
    // group empty, so its neighbour still has to poll.
    EXPECT_EQ(0, rig.Read("cmd-26", 2));
    EXPECT_EQ(3u, rig.Requests());
}

// One poll by "cmd-1" fills the group, and all the cases then decode that same answer, so they
// differ only by their table sections.
TEST(UpsHipulse, TheTableNamesTheDecoder) {
    struct Case {
        const char* signal;
        const char* value;  // nullptr: nothing written
    };
    const Case cases[] = {
        {"cmd-14", "10.000000"}, {"cmd-3", "0"},  // WORD of "0000"
        {"cmd-8", "0"},         // a "type" key: profile keys match in any letter case
        {"cmd-4", nullptr},     // a name the decoder does not know
        {"cmd-5", nullptr},     // no type at all
    };
    Rig rig;
    rig.Answer(kInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    for (const Case& c : cases) {
        rig.Poison();
        // The return code is 0 even when the type is missing or unknown; only the untouched buffer
        // tells that no value was produced.
        EXPECT_EQ(0, rig.Read(c.signal)) << c.signal;
        if (c.value == nullptr) {
            EXPECT_TRUE(rig.Untouched()) << c.signal;
        } else {
            EXPECT_EQ(c.value, rig.Value()) << c.signal;
        }
    }
}

// "cmd-135" has a complete section with a command, so it is the group ranges that stop it from
// polling. The other names check that a leading zero, a capital letter or a missing number does
// not match a group, although keys inside a section ignore letter case.
TEST(UpsHipulse, SignalsOfNoGroupNeverPoll) {
    Rig rig;
    test::ExpectNeverPolls(rig, {"cmd-135", "cmd-0", "cmd-025", "Cmd-1", "", "cmd-"});
}

using varnex::test::FailureCase;

const std::string kGood = test::YdtAnswer("11", 1, "2A", "00", kInfo);
// Only the RTN changes from case to case, so the result depends on that field alone.
std::string WithRtn(const char* rtn) { return test::YdtAnswer("11", 1, "2A", rtn, kInfo); }

// Each parameter gives a name, the expected code, the answer on the line and a write limit, where
// -1 stands for no limit.
class HipulseFailures : public ::testing::TestWithParam<FailureCase> {};

// The group is first filled with 2.0 and 3.0, then one poll of "cmd-15" fails. "cmd-25" serves as
// the witness because it never polls: it must still show 3.0.
TEST_P(HipulseFailures, CodeReturnedCacheKeptNothingLogged) {
    const FailureCase& c = GetParam();
    Rig rig;
    rig.Answer("00" "00000040" "00004040");
    ASSERT_EQ(0, rig.Read("cmd-15"));
    // Capturing starts after the successful poll, so the empty record list speaks for the failing
    // read and what follows it up to the check.
    LogCaptureScope log;
    EXPECT_EQ(c.code, rig.ReadMeeting("cmd-15", c.answer, c.writeLimit));
    EXPECT_TRUE(rig.Untouched());
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(0, rig.Read("cmd-25"));
    EXPECT_EQ("3.000000", rig.Value()) << "the old answer serves";
    rig.Answer(kInfo);
    // A guard still held by the failed poll would turn this read into kPortBusy.
    EXPECT_EQ(0, rig.Read("cmd-15")) << "the guard is free again";
    EXPECT_EQ("1.000000", rig.Value());
}

// The request is 18 bytes, so a limit of 17 loses just the last one. Position 9 is the first
// LENGTH digit; changing it spoils both LENGTH and checksum, and the checksum code wins. RTN is
// read as decimal digits up to the first other character, so "1F" gives 1, while 7, 18 and 80 are
// outside the known codes and give 65535. An INFO of 257 characters makes an answer of 13 + 257 +
// 5 = 275 bytes, one more than is read.
INSTANTIATE_TEST_SUITE_P(
    Codes, HipulseFailures,
    ::testing::Values(
        FailureCase{"silent", kNothingReceived, "", -1},
        FailureCase{"short_write", kWriteIncomplete7, kGood, 17},
        FailureCase{"checksum", kSumBadAlt, WithBadChecksum(kGood), -1},
        FailureCase{"length_digit", kLengthBadAlt, WithLengthDigit(kGood, 'F'), -1},
        FailureCase{"checksum_checked_first", kSumBadAlt, WithChar(kGood, 9, 'F'), -1},
        FailureCase{"too_short", kSumBadAlt, "~11\r", -1},
        FailureCase{"rtn01", 1, WithRtn("01"), -1},
        FailureCase{"rtn02", 2, WithRtn("02"), -1},
        FailureCase{"rtn03", 3, WithRtn("03"), -1},
        FailureCase{"rtn04", 4, WithRtn("04"), -1},
        FailureCase{"rtn05", 5, WithRtn("05"), -1},
        FailureCase{"rtn06", 6, WithRtn("06"), -1},
        FailureCase{"rtn16", 16, WithRtn("16"), -1},
        FailureCase{"rtn17", 17, WithRtn("17"), -1},
        FailureCase{"rtn19", 19, WithRtn("19"), -1},
        FailureCase{"rtn07", 65535, WithRtn("07"), -1},
        FailureCase{"rtn18", 65535, WithRtn("18"), -1},
        FailureCase{"rtn80", 65535, WithRtn("80"), -1},
        FailureCase{"rtn1F", 1, WithRtn("1F"), -1},
        FailureCase{"longer_than_274", kSumBadAlt,
                    test::YdtAnswer("11", 1, "2A", "00", std::string(257, '0')), -1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A letter in the first place leaves no decimal digits to read, so "A0" and "E2" count as 0 and
// pass like "00"; "1F" among the failures shows the other side of the rule.
TEST(UpsHipulse, RtnsThatReadAsZeroAreAccepted) {
    for (const char* rtn : {"00", "A0", "E2"}) {
        Rig rig;
        rig.port->answers.push_back(WithRtn(rtn));
        EXPECT_EQ(0, rig.Read("cmd-1")) << rtn;
        EXPECT_EQ("1.000000", rig.Value()) << rtn;
    }
}

// The nested read runs inside the outer poll's answer wait, while the port guard is held. Its
// group is empty, so it would have to poll, and it is turned away instead.
TEST(UpsHipulse, BusyReadChangesNothing) {
    Rig rig;
    rig.Answer(kInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    int inner = 0;
    LogCaptureScope log;
    rig.Answer(kInfo);
    // Installed after the first poll, so it runs during the second one only.
    rig.port->duringRead = [&] { inner = rig.Read("cmd-15"); };
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(kPortBusy, inner);
    // Both requests belong to the two "cmd-1" reads; the refused one sent nothing.
    EXPECT_EQ(2u, rig.Requests());
    EXPECT_TRUE(rig.driver.CacheForTesting().Empty(1, 0));
    EXPECT_TRUE(log.Records().empty());
}

TEST(UpsHipulse, AnswersNeverGoStale) {
    // The second start lies just above 2^32 = 4294967296, where a 32-bit millisecond count would
    // have wrapped.
    for (uint64_t start : {0ull, 4295000000ull, 1ull << 40}) {
        Rig rig;
        rig.clock.Set(start);
        rig.Answer(kInfo);
        ASSERT_EQ(0, rig.Read("cmd-15"));
        // The steps add up: the answer is 60000, then 60001, then 2592060001 ms old, about thirty
        // days, and is still served.
        for (uint64_t later : {60000ull, 1ull, 86400000ull * 30}) {
            rig.clock.Advance(later);
            rig.Poison();
            EXPECT_EQ(0, rig.Read("cmd-16")) << start << " + " << later;
            EXPECT_EQ("10.000000", rig.Value());
        }
        EXPECT_EQ(1u, rig.Requests()) << "served from the cache without traffic";
        // A silent poll does not age it either.
        EXPECT_EQ(kNothingReceived, rig.Read("cmd-15"));
        EXPECT_EQ(0, rig.Read("cmd-16"));
    }
}

// Answers are taken in the order they were queued, so the polls have to run for address 1 first
// and then for address 20.
TEST(UpsHipulse, AddressesKeepTheirOwnCaches) {
    Rig rig;
    rig.Answer("00" "0000803F" "00002041", "00", 1);   // 1.0, 10.0
    rig.Answer("00" "00000040" "0000A041", "00", 20);  // 2.0, 20.0
    ASSERT_EQ(0, rig.Read("cmd-1", 1));
    ASSERT_EQ(0, rig.Read("cmd-1", 20));
    EXPECT_EQ(0, rig.Read("cmd-14", 1));
    EXPECT_EQ("10.000000", rig.Value());
    EXPECT_EQ(0, rig.Read("cmd-14", 20));
    EXPECT_EQ("20.000000", rig.Value());
    EXPECT_EQ(2u, rig.Requests());
    // Address 7's group 1 is still empty: its cmd-14 polls.
    rig.Answer("00" "0000803F" "00004040", "00", 7);
    EXPECT_EQ(0, rig.Read("cmd-14", 7));
    EXPECT_EQ("3.000000", rig.Value());
    EXPECT_EQ(3u, rig.Requests());
    // Only the address digit differs from the request to address 1: "7" is 6 above "1", so the
    // checksum falls from FDA5 to FD9F.
    EXPECT_EQ("~11072A410000FD9F\r", rig.port->requests[2]);
}

// Addresses 1 to 20 have a cache; 0 and 21 are the nearest values outside. 256 and 1 << 30 have a
// zero low byte, so cutting the address to a byte before the check would lose the difference.
// "cmd-25" is refused too, so the check does not depend on a poll.
TEST(UpsHipulse, AddressesOutsideTheCacheAreRefusedWithoutTraffic) {
    Rig rig;
    for (int address : {0, -1, 21, 256, 1 << 30}) {
        EXPECT_EQ(-1, rig.Read("cmd-1", address)) << address;
        EXPECT_EQ(-1, rig.Read("cmd-25", address)) << address;
    }
    EXPECT_EQ(0u, rig.Requests());
    EXPECT_TRUE(rig.Untouched());
}

TEST(UpsHipulse, NoOpenPortAndNoCommand) {
    Rig rig;
    EXPECT_EQ(-1, rig.Read("cmd-1", 1, 4));
    // "cmd-7" belongs to an empty group and so sets out to poll, but without a command it ends at
    // once, with no write and no wait for an answer.
    EXPECT_EQ(kNothingReceived, rig.Read("cmd-7")) << "no SendCmd: nothing to send";
    EXPECT_EQ(0u, rig.Requests());
    EXPECT_EQ(0, rig.port->reads);
}

TEST(UpsHipulse, OnlyTheFirst256CharactersAreKept) {
    Rig rig;
    // INFO is 2 + 8 + 246 = 256 characters; with 13 before it and 5 after it the frame is 274
    // bytes, the longest one read whole.
    const std::string info = "00" "0000803F" + std::string(246, '7');  // a 274-byte answer
    rig.Answer(info);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    const std::string frame = rig.Frame(info);
    ASSERT_EQ(274u, frame.size());
    // The length is given explicitly because the comparison covers exactly 256 stored bytes,
    // without relying on a terminator.
    EXPECT_EQ(frame.substr(0, 256), std::string(rig.driver.CacheForTesting().Answer(0, 0), 256));
    rig.Poison();
    ASSERT_EQ(0, rig.Read("cmd-6"));  // UINT of 8 from 250: six stored characters, then NULs
    EXPECT_EQ(frame.substr(250, 6), rig.Value());
}

}  // namespace
