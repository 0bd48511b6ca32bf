// The UH11 UPS driver against a fake port and the manual clock: its request
// bytes, its poll decisions over six groups shared by every address, its own
// return codes, and the freshness of the whole object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/UpsUH11.h"
#include "support/DriverRig.h"

using namespace varnex;
using varnex::test::WithChar;

namespace {

// Index counts from the start of the stored frame: SOI 1, VER 2, ADR 2, CID1 2, RTN 2 and LENGTH 4
// make 13, so 13 is the first INFO character and 17 the second WORD. A few sections are odd on
// purpose: cmd-9 has a one-character command, cmd-11 a field longer than the value buffer, cmd-12
// an index past the slot, and cmd-40 a long SendCmd of which the request carries the first two
// characters. cmd-42 has a section but belongs to no group, and cmd-2 has no section.
const char kTable[] =
    "[cmd-1]\nSendCmd=41\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-5]\nSendCmd=41\ntype=WORD\nIndex=17\nLen=4\n"
    "[cmd-7]\nSendCmd=41\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-9]\nSendCmd=4\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-11]\nSendCmd=41\ntype=UINT\nIndex=13\nLen=400\n"
    "[cmd-12]\nSendCmd=41\ntype=WORD\nIndex=900\nLen=4\n"
    "[cmd-18]\nSendCmd=41\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-19]\nSendCmd=43\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-20]\nSendCmd=43\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-24]\nSendCmd=43\ntype=BIT\nIndex=13\nLen=2\n"
    "[cmd-25]\nSendCmd=44\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-30]\nSendCmd=44\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-38]\nSendCmd=44\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-39]\nSendCmd=E1\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-40]\nSendCmd=E2xxxxxxx\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-41]\nSendCmd=E3\ntype=FLOAT\nIndex=13\nLen=8\n"
    "[cmd-42]\nSendCmd=41\ntype=WORD\nIndex=13\nLen=4\n";

// WORD 0x0102 at 13, WORD 0x0003 at 17.
const std::string kInfo = "0102" "0003";

// "21" and "2A" are the VER and CID1 of this dialect; they frame the address in each expected
// request, as in "~21 01 2A".
struct Rig : varnex::test::DriverRig<CUpsUH11> {
    Rig() : DriverRig("upsuh11.ini", kTable, "21", "2A") {}
};

// Every request form: the Part's example first, then each CID2 of a group and
// addresses that show how ADR is formed (its low byte, any address taken).
TEST(UpsUH11, RequestBytes) {
    // CHKSUM is the two's complement of the sum of the characters between SOI and itself. For
    // "21012A410000" the sum is 604, and 65536 - 604 = 64932 = FDA4. ADR keeps the low byte alone:
    // 257 becomes 01, 300 becomes 2C and -1 becomes FF.
    const varnex::test::RequestCase cases[] = {
        {"cmd-1", 1, "~21012A410000FDA4\r"},   {"cmd-19", 1, "~21012A430000FDA2\r"},
        {"cmd-25", 1, "~21012A440000FDA1\r"},  {"cmd-39", 1, "~21012AE10000FD93\r"},
        {"cmd-40", 1, "~21012AE20000FD92\r"},  {"cmd-41", 1, "~21012AE30000FD91\r"},
        {"cmd-1", 20, "~21142A410000FDA0\r"},  {"cmd-25", 257, "~21012A440000FDA1\r"},
        {"cmd-19", 255, "~21FF2A430000FD77\r"}, {"cmd-1", 0, "~21002A410000FDA5\r"},
        {"cmd-39", -1, "~21FF2AE10000FD68\r"}, {"cmd-1", 300, "~212C2A410000FD90\r"},
    };
    Rig rig;
    for (const auto& c : cases)
        varnex::test::ExpectRequest(rig, c.signal, c.address, c.request, kInfo, c.address & 0xFF);
}

// One driver, reads in this order: which of them go to the line, with what CID2.
TEST(UpsUH11, PollDecisions) {
    struct Step {
        const char* signal;
        int address;
        const char* cid2;  // the request's CID2, or null: served without traffic
    };
    // Order matters, since each step sees what the earlier ones stored. cmd-20 polls because group
    // 2 is still empty, cmd-24 is then served from that answer, and cmd-19 polls again as the
    // group's first signal. cmd-39 and cmd-41 go out on each read, being the first signals of
    // their groups.
    const Step steps[] = {
        {"cmd-7", 1, "41"},   // group 1 empty: polls with its own command
        {"cmd-7", 1, nullptr},
        {"cmd-18", 4, nullptr},  // any address: the groups are the object's
        {"cmd-1", 1, "41"},   {"cmd-1", 2, "41"},  // the first signal always polls
        {"cmd-20", 1, "43"},  {"cmd-24", 1, nullptr}, {"cmd-19", 1, "43"},
        {"cmd-30", 1, "44"},  {"cmd-38", 1, nullptr}, {"cmd-25", 1, "44"},
        {"cmd-39", 1, "E1"},  {"cmd-39", 1, "E1"},  {"cmd-40", 1, "E2"},
        {"cmd-41", 1, "E3"},  {"cmd-41", 1, "E3"},
        // Signals of no group never poll.
        {"cmd-42", 1, nullptr}, {"cmd-0", 1, nullptr}, {"cmd-01", 1, nullptr},
        {"CMD-1", 1, nullptr},  {"cmd-1 ", 1, nullptr}, {"", 1, nullptr},
    };
    // One rig serves the whole list; a new one per step would empty the groups and turn each
    // cached read of a group into a poll.
    Rig rig;
    for (const Step& s : steps) {
        // A step served from the cache leaves its prepared answer unused, so both queues are
        // emptied to keep it from reaching a later step and to make requests[0] this step's own.
        rig.port->requests.clear();
        rig.port->answers.clear();
        rig.Answer(kInfo);
        rig.Poison();
        EXPECT_EQ(0, rig.Read(s.signal, s.address)) << s.signal;
        if (s.cid2 == nullptr) {
            EXPECT_EQ(0u, rig.Sent()) << s.signal;
        } else {
            ASSERT_EQ(1u, rig.Sent()) << s.signal;
            // CID2 follows SOI, VER, ADR and CID1, 1 + 2 + 2 + 2 = 7 characters.
            EXPECT_EQ(s.cid2, rig.port->requests[0].substr(7, 2)) << s.signal;
        }
    }
    // A signal of no group leaves the buffer alone.
    rig.Poison();
    // The return code is 0 although no value was written, so a caller can't tell such a signal
    // from a served one by the code.
    EXPECT_EQ(0, rig.Read("cmd-42"));
    EXPECT_TRUE(rig.Untouched());
}

TEST(UpsUH11, EveryAddressSharesTheObjectsAnswers) {
    Rig rig;
    rig.Answer("0002" "0022", "00", 2);
    ASSERT_EQ(0, rig.Read("cmd-1", 2));
    EXPECT_EQ("~21022A410000FDA3\r", rig.port->requests[0]);
    // cmd-5 decodes the second WORD, 0022, which is 34; the address passed here plays no part in
    // finding the slot.
    EXPECT_EQ(0, rig.Read("cmd-5", 1)) << "served from address 2's answer";
    EXPECT_EQ("34", rig.Value());
    EXPECT_EQ(1u, rig.Sent());
    rig.Answer("0001" "0011", "00", 1);
    ASSERT_EQ(0, rig.Read("cmd-1", 1));
    EXPECT_EQ(0, rig.Read("cmd-5", 2));
    EXPECT_EQ("17", rig.Value());
    // Another group's answer does not touch group 1's.
    rig.Answer("00FF", "00", 3);
    ASSERT_EQ(0, rig.Read("cmd-19", 3));
    EXPECT_EQ(0, rig.Read("cmd-7", 9));
    // cmd-7 still finds 0001 from the last cmd-1 answer, while cmd-20 below finds 00FF, 255, in
    // its own group.
    EXPECT_EQ("1", rig.Value());
    EXPECT_EQ(0, rig.Read("cmd-20", 9));
    EXPECT_EQ("255", rig.Value());
}

using varnex::test::FailureCase;

class UpsUH11Failures : public ::testing::TestWithParam<FailureCase> {};

// A good poll fills group 1, then a poll one second later meets the failure. The code must come
// back while the older answer, its time stamp and the caller's buffer stay as they were.
TEST_P(UpsUH11Failures, CodeReturnedCacheAndStampKept) {
    const FailureCase& c = GetParam();
    Rig rig;
    rig.Answer(kInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.clock.Advance(1000);
    EXPECT_EQ(c.code, rig.ReadMeeting("cmd-1", c.answer, c.writeLimit));
    EXPECT_TRUE(rig.Untouched()) << "a failed read leaves the buffer alone";
    // The good answer is already 1000 ms old, so 60000 - 1000 = 59000 ms of its life remain. A
    // failed poll that renewed the stamp would let it live longer.
    rig.ExpectHeldFor("cmd-5", "3", 59000);
    // The guard is free again: the next poll goes out.
    rig.Answer(kInfo);
    EXPECT_EQ(0, rig.Read("cmd-1"));
}

// This must stay below kInfo: strings at namespace scope in one file are constructed in the order
// of their definitions. The frame is 8 INFO characters plus 18 of framing, 26 in all.
const std::string kGood = varnex::test::YdtAnswer("21", 1, "2A", "00", kInfo);

// The last field limits the write, -1 meaning no limit: 17 is one byte short of the 18-byte
// request. Position 9 is the check digit of LENGTH, and size() - 2 is the last CHKSUM digit, just
// before the CR. 220 INFO characters make a frame of 238. The names become parts of test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codes, UpsUH11Failures,
    ::testing::Values(
        FailureCase{"silent", CUpsUH11::kNothingRead, "", -1},
        FailureCase{"short_write", CUpsUH11::kWriteShort, kGood, 17},
        FailureCase{"nothing_written", CUpsUH11::kWriteShort, kGood, 0},
        FailureCase{"length_digit", CUpsUH11::kLengthWrong, WithChar(kGood, 9, 'F'), -1},
        FailureCase{"too_short", CUpsUH11::kLengthWrong, "~21\r", -1},
        FailureCase{"checksum", CUpsUH11::kChecksumWrong, WithChar(kGood, kGood.size() - 2, 'X'), -1},
        FailureCase{"longer_than_218", CUpsUH11::kChecksumWrong,
                    varnex::test::YdtAnswer("21", 1, "2A", "00", std::string(220, '0')), -1},
        FailureCase{"rtn01", CUpsUH11::kRtnRefused, varnex::test::YdtAnswer("21", 1, "2A", "01", kInfo), -1},
        FailureCase{"rtnE2", CUpsUH11::kRtnRefused, varnex::test::YdtAnswer("21", 1, "2A", "E2", kInfo), -1},
        FailureCase{"rtn07", CUpsUH11::kRtnRefused, varnex::test::YdtAnswer("21", 1, "2A", "07", kInfo), -1},
        FailureCase{"rtn0A", CUpsUH11::kRtnRefused, varnex::test::YdtAnswer("21", 1, "2A", "0A", kInfo), -1},
        FailureCase{"rtn10", CUpsUH11::kRtnRefused, varnex::test::YdtAnswer("21", 1, "2A", "10", kInfo), -1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// An answer with two faults shows which check runs first, because the code returned is that of the
// earlier one.
TEST(UpsUH11, ChecksRunLengthChecksumRtn) {
    struct Case {
        const char* what;
        std::string answer;
        int code;
    };
    const std::string refused = varnex::test::YdtAnswer("21", 1, "2A", "01", kInfo);
    const Case cases[] = {
        {"length and checksum wrong", WithChar(WithChar(kGood, 9, 'F'), kGood.size() - 2, 'X'),
         CUpsUH11::kLengthWrong},
        {"checksum wrong and RTN refused", WithChar(refused, refused.size() - 2, 'X'),
         CUpsUH11::kChecksumWrong},
        {"lower-case CHKSUM digits", [] {
             std::string a = kGood;
             // The range covers the four CHKSUM digits and stops before the CR; for this frame
             // FC13 becomes fc13 and must still match.
             for (size_t i = a.size() - 5; i < a.size() - 1; ++i)
                 a[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
             return a;
         }(), 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.port->answers.push_back(c.answer);
        EXPECT_EQ(c.code, rig.Read("cmd-1")) << c.what;
        // Each case has a fresh rig, so an empty slot means the rejected answer was not stored.
        // Group indexes count from 0 here.
        EXPECT_EQ(c.code != 0, rig.driver.CacheForTesting().Empty(0, 0)) << c.what;
    }
}

TEST(UpsUH11, NoPortNoCommandNoTraffic) {
    Rig rig;
    EXPECT_EQ(-1, rig.Read("cmd-1", 1, 4)) << "no open port numbered 4";
    EXPECT_EQ(0u, rig.Sent());
    // No section, or a "SendCmd" of one character: no request can be built,
    // nothing is sent and no answer window is spent.
    for (const char* signal : {"cmd-2", "cmd-9"}) {
        // The code is the same as for a silent unit; the request and read counts below tell the
        // two apart.
        EXPECT_EQ(CUpsUH11::kNothingRead, rig.Read(signal)) << signal;
        EXPECT_EQ(0u, rig.Sent());
        EXPECT_EQ(0, rig.port->reads);
        EXPECT_TRUE(rig.Untouched());
    }
}

// The hook runs inside the port's Read, while the outer poll holds the guard, so the overlap is
// reproduced on one thread without timing.
TEST(UpsUH11, SecondPollWhileTheFirstHoldsThePortIsBusy) {
    Rig rig;
    rig.Answer(kInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    // Neither start value is an expected result, so the checks below fail if the hook never runs.
    int busy = 0, cached = -99;
    std::string cachedValue;
    rig.Answer("0009" "0009");
    rig.port->duringRead = [&] {
        busy = rig.Read("cmd-19", 2);
        cached = rig.Read("cmd-5", 2);
        // The rig has one value buffer, which the outer read fills after the hook returns, so the
        // text is copied here. It is 3, not 9, because the outer answer is not stored yet.
        cachedValue = rig.Value();
    };
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(CUpsUH11::kBusy, busy);
    EXPECT_EQ(0, cached) << "a cache read needs no port";
    EXPECT_EQ("3", cachedValue);
    EXPECT_EQ(2u, rig.Sent()) << "the busy read wrote nothing";
    EXPECT_TRUE(rig.driver.CacheForTesting().Empty(1, 0)) << "and stored nothing";
    rig.Answer(kInfo);
    EXPECT_EQ(0, rig.Read("cmd-19"));
}

TEST(UpsUH11, FreshnessOfTheWholeObject) {
    Rig rig;
    rig.Answer(kInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.clock.Advance(60000);
    EXPECT_EQ(0, rig.Read("cmd-5")) << "exactly the limit keeps the flag";
    rig.clock.Advance(1);
    // A stale group is not treated as empty: cmd-5 is refused rather than polled, and only the
    // group's first signal brings it back.
    EXPECT_EQ(-1, rig.Read("cmd-5"));
    EXPECT_EQ(-1, rig.Read("cmd-5", 7)) << "stale for every address";
    EXPECT_EQ(-1, rig.Read("cmd-42")) << "and every signal";
    // A poll of another group renews that group, not group 1's older answer.
    rig.Answer("0077");
    EXPECT_EQ(0, rig.Read("cmd-25"));
    EXPECT_EQ(-1, rig.Read("cmd-5"));
    rig.Answer(kInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(0, rig.Read("cmd-5"));
    EXPECT_EQ("3", rig.Value());
    rig.clock.Advance(60001);
    // cmd-2 has no section and would end as kNothingRead on a fresh object; staleness is reported
    // first.
    EXPECT_EQ(-1, rig.Read("cmd-2"));
    rig.Answer(kInfo);
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ("258", rig.Value());
}

TEST(UpsUH11, FreshnessAtAnyUptimeAndNeverPolled) {
    for (uint64_t start : varnex::test::kUptimes) {
        Rig rig;
        rig.clock.Set(start);
        // A missing stamp must not count as a poll at time 0, or any clock started beyond 60000 ms
        // would make a new object stale.
        EXPECT_EQ(0, rig.Read("cmd-42")) << "never polled is fresh";
        EXPECT_TRUE(rig.Untouched());
        // A fatal failure in a helper leaves only the helper; the macro ends the test too, before
        // the next uptime is tried.
        ASSERT_NO_FATAL_FAILURE(rig.ExpectFreshForAMinute("cmd-1", kInfo, "cmd-5"));
    }
}

TEST(UpsUH11, FieldsStayInsideTheirBuffers) {
    Rig rig;
    rig.Answer(kInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-11"));  // UINT of 400 characters
    // The field asks for 400 characters, yet nothing from position 80 on may change.
    for (int i = 80; i < static_cast<int>(sizeof rig.value); ++i) ASSERT_EQ('#', rig.value[i]) << i;
    EXPECT_EQ(0, std::memcmp(rig.value, kGood.data() + 13, kInfo.size()));
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-12"));  // past the slot: NUL characters
    EXPECT_EQ("0", rig.Value());
    // The stored answer is the frame, NUL-padded.
    EXPECT_EQ(kGood, std::string(rig.driver.CacheForTesting().Answer(0, 0)));
}

}  // namespace
