// The "m84c5z.ini" air-conditioner driver against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <string>

#include "codec/Hex.h"
#include "codec/YdtFrame.h"
#include "comm/ReturnCodes.h"
#include "drivers/M84c5z.h"
#include "support/DriverRig.h"

using namespace varnex;
using varnex::test::WithChar;
using varnex::test::WithRightChecksum;

namespace {

// SendCmd names the request whose answer holds the signal, and Index counts characters from the
// "~" at 0. The INFO starts at 13, so for command 42 the "04" is at 13, 1.0 at 15 (cmd-17) and
// 10.0 at 23 (cmd-28). Moving a field in kAnswers means moving its Index here.
const char kTable[] =
    "[CMD]\nScreen-count=3\n"
    "[cmd-1]\nSendCmd=43\nType=BIT\nIndex=15\nLen=2\nStaBit=0\nEndBit=5\n"
    "[cmd-2]\nSendCmd=43\nType=BIT\nIndex=17\nLen=2\nStaBit=1\nEndBit=1\n"
    "[cmd-3]\nSendCmd=44\nType=BIT\nIndex=15\nLen=2\nStaBit=0\nEndBit=5\n"
    "[cmd-4]\nSendCmd=44\nType=BIT\nIndex=15\nLen=2\nStaBit=3\nEndBit=3\n"
    "[cmd-13]\nSendCmd=44\nType=BIT\nIndex=15\nLen=2\nStaBit=0\nEndBit=200\n"
    "[cmd-14]\nSendCmd=47\nType=FLOAT\nIndex=13\nLen=8\n"
    "[cmd-15]\nSendCmd=4A\nType=FLOAT\nIndex=21\nLen=8\n"
    "[cmd-16]\nSendCmd=47\nType=FLOAT\nIndex=21\nLen=8\n"
    "[cmd-17]\nSendCmd=42\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-18]\nSendCmd=42\nType=BIT\nIndex=13\nLen=2\nStaBit=2\nEndBit=2\n"
    "[cmd-20]\nSendCmd=42\nType=UINT\nIndex=13\nLen=300\n"
    "[cmd-28]\nSendCmd=42\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-29]\nSendCmd=42\nType=WORD\nIndex=13\nLen=4\n";

// Floats are sent low byte first: "0000B041" is 0x41B00000, which is 22.0. Bits are listed from
// the lowest: 0x15 gives 1 0 1 0 1, and EndBit=5 is itself left out of the range.
const std::pair<const char*, const char*> kAnswers[] = {
    {"43", "00" "15" "02"},             // bits 1 0 1 0 1; more states: bit 1
    {"44", "00" "0A"},                  // bits 0 1 0 1 0
    {"47", "0000B041" "00004842"},      // 22.0, 50.0
    {"4A", "0000B041" "0000A040"},      // 22.0, 5.0
    {"42", "04" "0000803F" "00002041"}, // 04, 1.0, 10.0
};

struct Rig : varnex::test::DriverRig<CM84c5z> {
    explicit Rig(const std::string& table = kTable) : DriverRig("m84c5z.ini", table, "20", "40") {
        for (const auto& [cid2, info] : kAnswers) Can(cid2, "FF", info);
    }
};

// The address goes out in hex, so 20 is sent as "14". The checksum is the negated sum of the
// characters between "~" and itself: for cmd-17 at address 1 they add up to 0x02F0, which gives
// FD10. "14" in place of "01" adds 4 to the sum, hence FD0C.
TEST(M84c5z, RequestsOnTheWire) {
    const varnex::test::WireCase cases[] = {
        {"cmd-17", 1, "~20014042E002FFFD10\r", "1.000000"},
        {"cmd-17", 20, "~20144042E002FFFD0C\r", nullptr},
        {"cmd-1", 1, "~20014043E002FFFD0F\r", "10101"},
        {"cmd-3", 1, "~20014044E002FFFD0E\r", "01010"},
        {"cmd-14", 1, "~20014047E002FFFD0B\r", "22.000000"},
    };
    varnex::test::ExpectWireReads<Rig>(cases, 220);
}

TEST(M84c5z, PollDecisions) {
    struct Step {
        const char* signal;
        int address;
        const char* cid2;   // the request sent, nullptr for none
        const char* value;  // nullptr: not checked; "#": the buffer untouched
        bool refused = false;  // -1 without traffic: the slot holds another command's answer
    };
    // The order matters: every step runs on one rig whose clock is not moved, and finds the slots
    // as the earlier steps left them. For example cmd-4 sends nothing because cmd-3 has just
    // stored the answer to 44.
    const Step steps[] = {
        {"cmd-2", 1, "43", "1"},           // group 1 empty
        {"cmd-2", 1, nullptr, "1"},        // twice within a minute: one poll
        {"cmd-1", 1, "43", "10101"},       // always
        {"cmd-3", 1, "44", "01010"},       // always
        {"cmd-4", 1, nullptr, "1"},
        {"cmd-3", 1, "44", "01010"},
        {"cmd-16", 1, "47", "50.000000"},  // group 2 empty
        {"cmd-16", 1, nullptr, "50.000000"},
        {"cmd-15", 1, "4A", "5.000000"},   // always
        {"cmd-16", 1, nullptr, "#", true},  // it asks 47: the answer to cmd-15's 4A is not its
        {"cmd-14", 1, "47", "22.000000"},  // always
        {"cmd-16", 1, nullptr, "50.000000"},  // the answer to its own command again
        {"cmd-28", 1, "42", "10.000000"},  // group 3 empty
        {"cmd-28", 1, nullptr, "10.000000"},
        {"cmd-17", 1, "42", "1.000000"},
        {"cmd-18", 1, nullptr, "0"},       // bit 0 of 04: group 3 has no bit ranges
        {"cmd-29", 1, nullptr, "#"},       // outside the table
        {"cmd-13", 2, "44", nullptr},      // another address, its own slots
    };
    Rig rig;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.signal) + " at " + std::to_string(s.address));
        if (s.refused) {
            // The request count is compared as well as the code, since -1 alone would not show
            // that nothing was sent.
            const size_t before = rig.Requests();
            rig.Poison();
            EXPECT_EQ(-1, rig.Read(s.signal, s.address));
            EXPECT_EQ(before, rig.Requests());
        } else {
            // A fatal failure inside the helper only returns from the helper. Without this wrapper
            // the later steps would go on from a state that is already wrong.
            ASSERT_NO_FATAL_FAILURE(rig.ExpectPollStep(s.signal, s.address, s.cid2));
        }
        rig.ExpectValue(s.value);
    }
}

using varnex::test::FailureCase;

class M84c5zCodes : public ::testing::TestWithParam<FailureCase> {};

// An INFO of 0x012 characters.
std::string Answer(const char* rtn, const std::string& info = "04" "00004040" "0000A040") {
    // The floats are 3.0 and 5.0, unlike the canned 1.0 and 10.0, so a value read back tells which
    // of the two answers is stored.
    return varnex::test::YdtAnswer("20", 1, "40", rtn, info);
}
const std::string kGood = Answer("00");

TEST_P(M84c5zCodes, ResultAndCache) {
    Rig rig;
    // This read stores the canned answer first, so that there is an older 10.000000 for cmd-28 to
    // find when the answer under test is refused.
    ASSERT_EQ(0, rig.Read("cmd-17"));
    varnex::test::ExpectCodeAndCache(rig, {"cmd-17", "cmd-28", "10.000000", "3.000000", "5.000000"}, GetParam(),
                                     varnex::test::ExpectBufferAlone<Rig>);
}

// Character 9 is the first of the length field, and size() - 2 is the last checksum digit, just
// before the carriage return. A short write of 19 is one less than the 20 characters of the
// request. The return code is compared as text, not as a number: "E3" is refused while "e3"
// passes.
INSTANTIATE_TEST_SUITE_P(
    Answers, M84c5zCodes,
    ::testing::Values(
        FailureCase{"silent", kNothingReceived, "", -1},
        FailureCase{"short_write", kWriteIncomplete, kGood, 19},
        FailureCase{"length_digit_0_for_012", kLengthBad, WithRightChecksum(WithChar(kGood, 9, '0')), -1},
        FailureCase{"length_tested_before_checksum", kLengthBad, WithChar(kGood, 9, '0'), -1},
        FailureCase{"too_short", kLengthBad, "~20\r", -1},
        FailureCase{"checksum", kChecksumBad, WithChar(kGood, kGood.size() - 2, 'X'), -1},
        FailureCase{"rtn01", kRtnError, Answer("01"), -1},
        FailureCase{"rtn06", kRtnError, Answer("06"), -1},
        FailureCase{"rtnE0", kRtnError, Answer("E0"), -1},
        FailureCase{"rtnE3", kRtnError, Answer("E3"), -1},
        FailureCase{"rtnEF", kRtnError, Answer("EF"), -1},
        FailureCase{"rtnE2_accepted", 0, Answer("E2"), -1},
        FailureCase{"rtn_e3_lower_case_accepted", 0, Answer("e3"), -1},
        FailureCase{"rtn07_accepted", 0, Answer("07"), -1},
        FailureCase{"rtnF0_accepted", 0, Answer("F0"), -1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(M84c5z, RefusedAnswerLeavesTheStoredOneUnchanged) {
    Rig rig;
    rig.port->answers.push_back(Answer("E2"));
    ASSERT_EQ(0, rig.Read("cmd-17"));
    EXPECT_EQ("3.000000", rig.Value());
    // This answer holds 2.0 in both floats, so the 5.000000 read below can only come from the
    // answer stored before it.
    rig.port->answers.push_back(Answer("E3", "04" "00000040" "00000040"));
    EXPECT_EQ(kRtnError, rig.Read("cmd-17"));
    EXPECT_EQ(0, rig.Read("cmd-28"));
    EXPECT_EQ("5.000000", rig.Value());
}

TEST(M84c5z, AnswersAreStoredUpTo220Bytes) {
    Rig rig;
    // A frame has 18 characters around its INFO: 13 before it, 4 of checksum and the carriage
    // return. With the 2 of "04" and 200 zeros that makes exactly 220, so the carriage return is
    // the last byte kept, at 219.
    rig.Answer("04" + std::string(220 - 18 - 2, '0'));
    ASSERT_EQ(0, rig.Read("cmd-17"));
    const char* slot = rig.driver.CacheForTesting().Answer(2, 0);
    EXPECT_EQ('\r', slot[219]);
    for (int i = 220; i < CM84c5z::Cache::kSize; ++i) ASSERT_EQ('\0', slot[i]) << i;
    // This frame is 18 + 2 + 230 = 250 characters long, so the cut takes away its real checksum
    // and carriage return.
    rig.Answer("04" + std::string(230, '0'));
    EXPECT_EQ(kChecksumBad, rig.Read("cmd-17")) << "cut at 220 bytes";
}

TEST(M84c5z, BuffersAndAddresses) {
    Rig rig;
    ASSERT_EQ(0, rig.Read("cmd-13"));
    // The table asks for bits 0 to 200, but the text stops at 79 characters: the eight bits of
    // 0x0A, lowest first, then 71 zeros. With the ending NUL that fills 80 bytes, and nothing past
    // them may be written.
    EXPECT_EQ("01010000" + std::string(71, '0'), rig.Value());
    for (size_t i = 80; i < sizeof rig.value; ++i) ASSERT_EQ('#', rig.value[i]) << i;
    // The buffer is filled with '#' again so that the check after cmd-20, whose Len is 300, does
    // not rest on what cmd-13 left.
    rig.Poison();
    ASSERT_EQ(0, rig.Read("cmd-20"));
    for (size_t i = 80; i < sizeof rig.value; ++i) ASSERT_EQ('#', rig.value[i]) << i;

    size_t before = rig.Requests();
    // Addresses run from 1 to 20, so 0 and 21 are the nearest ones outside.
    for (int address : {0, -1, 21, 256}) EXPECT_EQ(-1, rig.Read("cmd-17", address)) << address;
    EXPECT_EQ(-1, rig.Read("cmd-17", 1, 4)) << "no port 4";
    EXPECT_EQ(before, rig.Requests());
}

TEST(M84c5z, FreshnessIsPerAddress) {
    Rig rig;
    ASSERT_EQ(0, rig.Read("cmd-17", 1));
    rig.clock.Advance(30000);
    ASSERT_EQ(0, rig.Read("cmd-17", 2));
    // The answer of address 1 is now 60001 ms old, just over the minute, and that of address 2
    // only 30001 ms. The stale one gives -1 and not its old value.
    rig.clock.Advance(30001);
    EXPECT_EQ(-1, rig.Read("cmd-28", 1));
    EXPECT_EQ(0, rig.Read("cmd-28", 2));
    ASSERT_EQ(0, rig.Read("cmd-14", 1)) << "a poll of another group";
    EXPECT_EQ(-1, rig.Read("cmd-28", 1)) << "renews that group only";
    ASSERT_EQ(0, rig.Read("cmd-17", 1));
    EXPECT_EQ(0, rig.Read("cmd-28", 1));
}

TEST(M84c5z, SecondPollWhileTheFirstHoldsThePortIsBusy) {
    Rig rig;
    int inner = -99;
    // The second read is made from inside the first, on the same thread, while the port is still
    // held. The start value -99 would show that the callback never ran.
    rig.port->duringRead = [&] { inner = rig.Read("cmd-1"); };
    EXPECT_EQ(0, rig.Read("cmd-17"));
    EXPECT_EQ(kPortBusy, inner);
    EXPECT_EQ(1u, rig.Requests());
    // The port must be free again once the outer read has returned.
    EXPECT_EQ(0, rig.Read("cmd-1"));
}

}  // namespace
