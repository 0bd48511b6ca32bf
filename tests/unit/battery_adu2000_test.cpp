// The second battery-monitor driver ("Battery2000.ini") against a fake port
// and the manual clock, with its log records.
#include <gtest/gtest.h>

#include <string>

#include "codec/Hex.h"
#include "codec/YdtFrame.h"
#include "comm/ReturnCodes.h"
#include "drivers/BatteryAdu2000.h"
#include "support/DriverRig.h"
#include "support/LogCapture.h"

using namespace varnex;
using varnex::test::LogCaptureScope;
using varnex::test::WithChar;
using varnex::test::WithRightChecksum;

namespace {

// Index counts characters of the answer from 0 at the tilde, so 13 is the first character of INFO:
// one for the tilde, eight for VER, ADR, CID1 and RTN, four for LENGTH. Some entries are there for
// their limits: cmd-11 has a command of one character, and cmd-20 asks for far more text than the
// host's buffer holds.
const char kTable[] =
    "[cmd-1]\nSendCmd=42\ntype=FLOAT\nIndex=17\nLen=8\n"
    "[cmd-3]\nSendCmd=42\ntype=FLOAT\nIndex=25\nLen=8\n"
    "[cmd-10]\nSendCmd=4A\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-11]\nSendCmd=4\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-20]\nSendCmd=42\ntype=UINT\nIndex=13\nLen=600\n"
    "[cmd-46]\nSendCmd=42\ntype=WORD\nIndex=33\nLen=4\n"
    "[cmd-47]\nSendCmd=44\ntype=BYTE\nIndex=17\nLen=2\n"
    "[cmd-49]\nSendCmd=44\ntype=BYTE\nIndex=19\nLen=2\n"
    "[cmd-50]\nSendCmd=44\ntype=BYTE\nIndex=21\nLen=2\n"
    "[cmd-81]\nSendCmd=44\ntype=BYTE\nIndex=21\nLen=2\n"
    "[cmd-82]\nSendCmd=44\ntype=BYTE\nIndex=13\nLen=2\n"
    "[cmd-83]\nSendCmd=42\ntype=WORD\nIndex=13\nLen=4\n";

// Adjacent literals join into one INFO text. A FLOAT comes low byte first, so 0000803F is
// 3F800000, which is 1.0; a WORD comes high byte first, so 0102 is 258.
const std::pair<const char*, const char*> kAnswers[] = {
    {"42", "00" "14" "0000803F" "00002041" "0102"},  // 1.0 at 17, 10.0 at 25, 258 at 33
    {"44", "01" "14" "02" "01" "00"},
    {"4A", "0007"},
};

// CID2 is 41 for commands 42, 44 and 4A alike, so it is the INFO that has to select the canned
// answer.
struct Rig : varnex::test::DriverRig<CBatteryAdu2000> {
    explicit Rig(const std::string& table = kTable) : DriverRig("Battery2000.ini", table, "20", "46") {
        for (const auto& [command, info] : kAnswers) Can("41", command, info);
    }
};

// In the first request CID2 is 41, E002 announces two characters and INFO 42 is the table's
// SendCmd. The characters between the tilde and the CHKSUM add up to 02CF, and 10000 - 02CF in hex
// gives FD31. Address 20 travels as hex 14.
TEST(BatteryAdu2000, RequestsCarryTheCommandInInfo) {
    const varnex::test::WireCase cases[] = {
        {"cmd-1", 1, "~20014641E00242FD31\r", "1.000000"},
        {"cmd-49", 1, "~20014641E00244FD2F\r", "1"},
        {"cmd-3", 20, "~20144641E00242FD2D\r", nullptr},
    };
    varnex::test::ExpectWireReads<Rig>(cases, 518);
}

// The steps run on one rig and each starts from what the earlier ones left in the cache, so their
// order is part of the test. At address 2, cmd-82 reads 0 before cmd-81 has polled and 1 after it,
// because the answer to 44 has 01 at index 13.
TEST(BatteryAdu2000, PollDecisionsOfTheTwoGroups) {
    struct Step {
        const char* signal;
        int address;
        const char* command;  // the INFO of the request sent, nullptr for none
        const char* value;    // nullptr: not checked; "#": the buffer untouched
    };
    const Step steps[] = {
        {"cmd-50", 1, "44", "0"},        // both empty: stores into group B only
        {"cmd-10", 1, "4A", "7"},        // group A still empty
        {"cmd-1", 1, nullptr, nullptr},  // group A holds the answer to cmd-10
        {"cmd-3", 1, "42", "10.000000"}, // always
        {"cmd-1", 1, nullptr, "1.000000"},
        {"cmd-46", 1, nullptr, "258"},
        {"cmd-47", 1, nullptr, "2"},     // group B still holds the answer to cmd-50
        {"cmd-49", 1, "44", "1"},        // always
        {"cmd-82", 2, nullptr, "0"},     // never polls, even with group B empty: the empty answer
        {"cmd-81", 2, "44", "0"},
        {"cmd-82", 2, nullptr, "1"},
        {"cmd-83", 2, nullptr, "#"},     // outside both groups
        {"cmd-3", 2, "42", "10.000000"},
    };
    Rig rig;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.signal) + " at " + std::to_string(s.address));
        // A fatal failure inside the helper returns from the helper alone; the macro carries the
        // stop out to this loop, so later steps do not fail merely because an earlier one did.
        ASSERT_NO_FATAL_FAILURE(rig.ExpectPollStep(s.signal, s.address, s.command ? "41" : nullptr, s.command));
        rig.ExpectValue(s.value);
    }
}

TEST(BatteryAdu2000, EachGroupGoesStaleOnItsOwnAge) {
    Rig rig;
    ASSERT_EQ(0, rig.Read("cmd-3"));
    rig.clock.Advance(50000);
    ASSERT_EQ(0, rig.Read("cmd-49"));
    rig.clock.Advance(10001);
    // Group A's answer is 60.001 s old although the address answered group B 10 s ago.
    EXPECT_EQ(-1, rig.Read("cmd-1")) << "another group's answer does not renew this one";
    EXPECT_EQ(0, rig.Read("cmd-47"));
    rig.clock.Advance(50000);
    EXPECT_EQ(-1, rig.Read("cmd-47"));
    EXPECT_EQ(0, rig.Read("cmd-1", 2)) << "another address: never polled, the empty answer";
}

using varnex::test::FailureCase;

class BatteryAdu2000Codes : public ::testing::TestWithParam<FailureCase> {};

// The fields are 3.0 at index 17 and 5.0 at 25, unlike the canned 1.0 and 10.0, so a value read
// later shows which of the two answers is in the cache.
std::string Answer(const char* rtn) {
    return varnex::test::YdtAnswer("20", 1, "46", rtn, "00" "14" "00004040" "0000A040");
}
const std::string kGood = Answer("00");

// The first read stores the canned answer, which gives a refused exchange something to leave
// intact: cmd-1 must still find 1.000000, while an accepted answer gives cmd-3 its 5.000000.
TEST_P(BatteryAdu2000Codes, ResultCacheAndNoLog) {
    Rig rig;
    ASSERT_EQ(0, rig.Read("cmd-3"));
    LogCaptureScope log;
    varnex::test::ExpectCodeAndCache(rig, {"cmd-3", "cmd-1", "1.000000", "5.000000", nullptr}, GetParam(),
                                     varnex::test::ExpectBufferAlone<Rig>);
    EXPECT_TRUE(log.Records().empty()) << "only a missing port is logged";
}

// Position 9 is the first character of LENGTH and size() - 2 the last digit of the CHKSUM, just
// before the CR. The two length cases differ in whether the CHKSUM was made right again; both give
// 3, so LENGTH is judged first. A write limit of 19 is one byte short of the 20-byte request.
INSTANTIATE_TEST_SUITE_P(
    Answers, BatteryAdu2000Codes,
    ::testing::Values(
        FailureCase{"silent", kNothingReceived, "", -1},
        FailureCase{"short_write", kWriteIncomplete, kGood, 19},
        FailureCase{"length_digit", 3, WithRightChecksum(WithChar(kGood, 9, '0')), -1},
        FailureCase{"length_tested_first", 3, WithChar(kGood, 9, '0'), -1},
        FailureCase{"too_short", 3, "~20\r", -1},
        FailureCase{"checksum", 2, WithChar(kGood, kGood.size() - 2, 'X'), -1},
        FailureCase{"rtn01", 2, Answer("01"), -1},
        FailureCase{"rtn06", 2, Answer("06"), -1},
        FailureCase{"rtnE2_accepted", 0, Answer("E2"), -1},
        FailureCase{"rtn07_accepted", 0, Answer("07"), -1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(BatteryAdu2000, AMissingPortIsLogged) {
    Rig rig;
    LogCaptureScope log;
    EXPECT_EQ(-1, rig.Read("cmd-3", 1, 4));
    // cmd-82 never polls, yet it is refused and logged too: the port is looked up before the
    // driver decides whether it needs one.
    EXPECT_EQ(-1, rig.Read("cmd-82", 1, 7));
    const auto records = log.Records();
    ASSERT_EQ(2u, records.size());
    for (const auto& r : records) {
        EXPECT_EQ(".\\BatteryAdu2000.cpp", r.unit);
        EXPECT_EQ(90, r.line);
        EXPECT_EQ("root", r.category);
        EXPECT_EQ("\xE6\x9C\xAA\xE6\x89\xBE\xE5\x88\xB0\xE4\xB8\xB2\xE5\x8F\xA3\xE5\x8F\xA5\xE6\x9F\x84", r.text)
            << "the text in UTF-8";
        EXPECT_EQ(kLogError, r.priority);
    }
    EXPECT_EQ(0u, rig.Requests());
}

TEST(BatteryAdu2000, OtherRefusalsAreNotLogged) {
    Rig rig;
    LogCaptureScope log;
    // Valid addresses run from 1 to 20; 0 and 21 are the nearest values outside.
    for (int address : {0, -1, 21, 256}) EXPECT_EQ(-1, rig.Read("cmd-3", address)) << address;
    EXPECT_EQ(0u, rig.Requests());
    // A command of one character cannot fill INFO: nothing is sent.
    EXPECT_EQ(kNothingReceived, rig.Read("cmd-11"));
    EXPECT_EQ(0u, rig.Requests());
    // The start value is no expected result, so the check below fails if the nested read never
    // ran.
    int inner = -99;
    rig.port->duringRead = [&] { inner = rig.Read("cmd-49"); };
    EXPECT_EQ(0, rig.Read("cmd-3"));
    EXPECT_EQ(kPortBusy, inner);
    rig.clock.Advance(60001);
    EXPECT_EQ(-1, rig.Read("cmd-1"));
    EXPECT_TRUE(log.Records().empty());
}

TEST(BatteryAdu2000, FieldsStayInsideTheirBuffers) {
    Rig rig;
    ASSERT_EQ(0, rig.Read("cmd-3"));
    rig.Poison();
    // The field starts inside the stored answer and runs past its end; what counts is that nothing
    // from byte 80 of the host's buffer onwards is written.
    EXPECT_EQ(0, rig.Read("cmd-20"));  // UINT of 600 characters
    for (size_t i = 80; i < sizeof rig.value; ++i) ASSERT_EQ('#', rig.value[i]) << i;
    // An answer of 518 bytes is whole; the slot keeps its first 500.
    rig.port->answers.push_back(varnex::test::YdtAnswer("20", 1, "46", "00", std::string(500, '1')));
    ASSERT_EQ(0, rig.Read("cmd-3"));
    const char* slot = rig.driver.CacheForTesting().Answer(0, 0);
    EXPECT_EQ('1', slot[499]);
    // One character more makes the frame 519 bytes, so the cut loses its CR. The result is 2 and
    // not 3 because the LENGTH field itself arrived intact.
    rig.port->answers.push_back(varnex::test::YdtAnswer("20", 1, "46", "00", std::string(501, '1')));
    EXPECT_EQ(2, rig.Read("cmd-3")) << "cut at 518 bytes: the CHKSUM is not where it stands";
}

}  // namespace
