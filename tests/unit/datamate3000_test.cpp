// The "dme3000.ini" air-conditioner driver against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/Hex.h"
#include "codec/YdtFrame.h"
#include "comm/ReturnCodes.h"
#include "drivers/DataMate3000.h"
#include "support/DriverRig.h"

using namespace varnex;
using varnex::test::WithChar;
using varnex::test::WithRightChecksum;

namespace {

// Signals share stored answers by group: cmd-1 to cmd-3 use group 1, cmd-4 group 2, cmd-5 to cmd-7
// group 3, cmd-11, cmd-12 and cmd-16 group 4, and the sections with SendCmd 44 group 5. cmd-44 has
// only the command code for its set. cmd-45 is a complete section that the driver does not serve.
const char kTable[] =
    "[cmd-1]\nSendCmd=42\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-2]\nSendCmd=42\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-3]\nSendCmd=42\nType=WORD\nIndex=31\nLen=4\n"
    "[cmd-4]\nSendCmd=4A\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-5]\nSendCmd=47\nType=FLOAT\nIndex=13\nLen=8\n"
    "[cmd-6]\nSendCmd=47\nType=UINT\nIndex=13\nLen=300\n"
    "[cmd-7]\nSendCmd=47\nType=FLOAT\nIndex=21\nLen=8\n"
    "[cmd-11]\nSendCmd=80\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-12]\nSendCmd=80\nType=WORD\nIndex=17\nLen=4\n"
    "[cmd-16]\nSendCmd=80\nType=BIT\nIndex=13\nLen=2\nStaBit=2\nEndBit=2\n"
    "[cmd-17]\nSendCmd=44\nType=BIT\nIndex=15\nLen=2\nStaBit=2\nEndBit=2\n"
    "[cmd-18]\nSendCmd=44\nType=BIT\nIndex=15\nLen=2\nStaBit=0\nEndBit=5\n"
    "[cmd-20]\nSendCmd=44\nType=BIT\nIndex=15\nLen=2\nStaBit=0\nEndBit=200\n"
    "[cmd-43]\nSendCmd=44\nType=BIT\nIndex=13\nLen=2\nStaBit=0\nEndBit=0\n"
    "[cmd-44]\nSendCmd=45\n"
    "[cmd-45]\nSendCmd=42\nType=WORD\nIndex=13\nLen=4\n";

// The answers of the unit to each command.
const std::string kAnalog = "00" "0000803F" "00002041" "0102";  // 1.0, 10.0, 258
// Same layout as kAnalog with other numbers, so the value of cmd-2 or cmd-3 tells which answer
// group 1 holds.
const std::string kOther = "00" "00004040" "0000A040" "0003";   // cmd-4's: 3.0, 5.0, 3
// There is no leading byte here, so the floats start at 13 and 21 and not at 15 and 23. Their
// bytes come lowest first: 0000B041 is 0x41B00000, or 22.0.
const std::string kParams = "0000B041" "00004842";              // 22.0, 50.0
const std::string kHours = "04B0" "03E8";                        // 1200, 1000 (04: bit 2 set)
const std::string kStatus = "01" "15";                           // bits 0-4: 1 0 1 0 1

struct Rig : varnex::test::DriverRig<CDataMate3000> {
    explicit Rig(const std::string& table = kTable) : DriverRig("dme3000.ini", table, "21", "60") {
        // Each command gets a standing answer, so most tests read without queueing one. The first
        // pair is spelled out because the loop takes its element type from it; the bare braces
        // after it have no type of their own.
        for (auto [cid2, info] : {std::pair<const char*, std::string>{"42", kAnalog},
                                  {"4A", kOther}, {"47", kParams}, {"80", kHours}, {"44", kStatus}})
            Can(cid2, "", info);
    }
    // Checks both sides of the limit: the 80 bytes the driver may use are all NUL, and the '#'
    // filling behind them is untouched.
    bool Cleared() const {
        for (int i = 0; i < 80; ++i)
            if (value[i] != '\0') return false;
        for (size_t i = 80; i < sizeof value; ++i)
            if (value[i] != '#') return false;
        return true;
    }
};

TEST(DataMate3000, ReadRequestsOnTheWire) {
    // The characters 210160420000 add up to 0x250, which gives FDB0. Address 2 raises the sum by
    // one and gives FDAF.
    const varnex::test::WireCase cases[] = {
        {"cmd-1", 2, "~210260420000FDAF\r", "1.000000"},
        {"cmd-1", 1, "~210160420000FDB0\r", "1.000000"},
        {"cmd-7", 1, "~210160470000FDAB\r", "50.000000"},
        {"cmd-11", 1, "~210160800000FDAE\r", "1200"},
        {"cmd-17", 1, "~210160440000FDAE\r", "1"},
        {"cmd-4", 1, "~2101604A0000FDA1\r", "3.000000"},
    };
    varnex::test::ExpectWireReads<Rig>(cases, 256);
}

// The answer to cmd-4 also replaces the one in group 1. cmd-2 then reads 5.0 from offset 23 of
// that frame without a request, until cmd-1 polls and brings back 10.0. The poll signals cmd-1,
// cmd-4, cmd-7, cmd-11 and cmd-17 send a request on each read; the other signals do so only when
// their group is empty.
TEST(DataMate3000, PollDecisionsAndTheTwiceStoredCmd4) {
    struct Step {
        const char* signal;
        int address;
        const char* cid2;   // the request sent, nullptr for none
        const char* value;  // nullptr: not checked
    };
    const Step steps[] = {
        {"cmd-2", 1, "42", "10.000000"},  // group 1 empty
        {"cmd-3", 1, nullptr, "258"},
        {"cmd-4", 1, "4A", "3.000000"},   // a poll signal: stored in groups 1 and 2
        {"cmd-2", 1, nullptr, "5.000000"},  // now from the answer to cmd-4
        {"cmd-3", 1, nullptr, "3"},
        {"cmd-1", 1, "42", "1.000000"},
        {"cmd-2", 1, nullptr, "10.000000"},
        {"cmd-4", 1, "4A", "3.000000"},
        {"cmd-4", 2, "4A", "3.000000"},   // fills both groups of address 2
        {"cmd-2", 2, nullptr, "5.000000"},
        {"cmd-1", 3, "42", "1.000000"},
        {"cmd-4", 3, "4A", "3.000000"},   // group 2 empty, and a poll signal
        {"cmd-5", 1, "47", "22.000000"},  // group 3 empty
        {"cmd-6", 1, nullptr, nullptr},
        {"cmd-7", 1, "47", "50.000000"},
        {"cmd-7", 1, "47", "50.000000"},
        {"cmd-12", 1, "80", "1000"},      // group 4 empty
        {"cmd-12", 1, nullptr, "1000"},   // twice within a minute: one poll
        {"cmd-11", 1, "80", "1200"},
        {"cmd-11", 1, "80", "1200"},      // every time
        {"cmd-16", 1, nullptr, "0"},      // bit 0 of 04: group 4 has no bit ranges
        {"cmd-18", 1, "44", "10101"},     // group 5 empty; its bit range
        {"cmd-18", 1, nullptr, "10101"},
        {"cmd-17", 1, "44", "1"},
        {"cmd-43", 1, nullptr, "1"},
        {"cmd-44", 1, nullptr, ""},       // the set command: nothing, the value cleared
        {"cmd-45", 1, nullptr, ""},       // outside the table
    };
    // The steps share one rig and build on each other's stored answers, so moving one changes what
    // the next must send and read.
    Rig rig;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.signal) + " at " + std::to_string(s.address));
        ASSERT_NO_FATAL_FAILURE(rig.ExpectPollStep(s.signal, s.address, s.cid2));
        if (s.value != nullptr) {
            EXPECT_EQ(s.value, rig.Value());
        }
        // The rest of the 80 bytes must be NUL. Without clearing, a short value such as "258"
        // would leave the tail of the "10.000000" before it.
        for (size_t i = std::string(rig.Value()).size(); i < 80; ++i) ASSERT_EQ('\0', rig.value[i]) << i;
    }
}

using varnex::test::FailureCase;

class DataMate3000Codes : public ::testing::TestWithParam<FailureCase> {};

// The default INFO has 3.0 at 15 and 5.0 at 23, both unlike kAnalog, so a new answer can be told
// from the stored one.
std::string Answer(const char* rtn, const std::string& info = "00" "00004040" "0000A040") {
    return varnex::test::YdtAnswer("21", 1, "60", rtn, info);
}
const std::string kGood = Answer("00");

TEST_P(DataMate3000Codes, ResultClearedValueAndKeptCache) {
    Rig rig;
    ASSERT_EQ(0, rig.Read("cmd-1"));
    // cmd-1 polls again and cmd-2 then reads the cache: 10.0 means the old answer was kept, 5.0
    // that the new one was stored. 3.0 is what cmd-1 itself gives when the new answer is accepted.
    varnex::test::ExpectCodeAndCache(rig, {"cmd-1", "cmd-2", "10.000000", "3.000000", "5.000000"}, GetParam(),
                                     [](const Rig& r) {
                                         EXPECT_TRUE(r.Cleared()) << "a failed read leaves the buffer cleared";
                                     });
}

std::string LowerChecksum(std::string frame) {
    for (size_t i = frame.size() - 5; i < frame.size() - 1; ++i)
        frame[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(frame[i])));
    return frame;
}

// An INFO of 0x012 characters, whose LENGTH checksum digit is D.
const std::string kInfo18 = "00" "00004040" "0000A040";

// The LENGTH digits of 012 add up to 3, and 16 - 3 = 13 is the check digit D, so a 2 in its place
// is refused even with a right CHKSUM. With both wrong, the checksum error is the one reported.
// RTN 01, 02 and 06 come back as the result itself, while 07, 80 and E2 count as success.
INSTANTIATE_TEST_SUITE_P(
    Answers, DataMate3000Codes,
    ::testing::Values(
        FailureCase{"silent", kNothingReceived, "", -1},
        FailureCase{"short_write", kWriteIncomplete9, kGood, 17},
        FailureCase{"checksum", kSumBadAlt, WithChar(kGood, kGood.size() - 2, 'X'), -1},
        FailureCase{"too_short", kSumBadAlt, "~21\r", -1},
        FailureCase{"length_digit_2_for_012", kLengthBadAlt, WithRightChecksum(WithChar(Answer("00", kInfo18), 9, '2')), -1},
        FailureCase{"length_digit_D_for_012", 0, WithRightChecksum(WithChar(Answer("00", kInfo18), 9, 'D')), -1},
        FailureCase{"checksum_tested_before_length", kSumBadAlt, WithChar(kGood, 9, '2'), -1},
        FailureCase{"rtn01", 1, Answer("01"), -1},
        FailureCase{"rtn02", 2, Answer("02"), -1},
        FailureCase{"rtn06", 6, Answer("06"), -1},
        FailureCase{"rtn07_accepted", 0, Answer("07"), -1},
        FailureCase{"rtn80_accepted", 0, Answer("80"), -1},
        FailureCase{"rtnE2_accepted", 0, Answer("E2"), -1},
        FailureCase{"lower_case_checksum", 0, LowerChecksum(kGood), -1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Even a read that is refused at once, for an address outside 1 to 20 or for a port that does not
// exist, must wipe the caller's buffer, so no earlier value can pass for a new one.
TEST(DataMate3000, RefusedReadsClearTheValueWithoutTraffic) {
    Rig rig;
    for (int address : {0, -1, 21, 256}) {
        rig.Poison();
        EXPECT_EQ(-1, rig.Read("cmd-1", address)) << address;
        EXPECT_TRUE(rig.Cleared()) << address;
        EXPECT_EQ(-1, rig.Set("cmd-44", "1F", address)) << address;
    }
    rig.Poison();
    EXPECT_EQ(-1, rig.Read("cmd-1", 1, 4)) << "no port 4";
    EXPECT_TRUE(rig.Cleared());
    EXPECT_EQ(-1, rig.Set("cmd-44", "1F", 1, 4));
    EXPECT_EQ(0u, rig.Requests());
    EXPECT_EQ(0, rig.port->reads);
}

// At the first checks the answers of address 1 are 60001 old, just over the limit of 60000, and
// that of address 2 only 20001. A signal that does not poll by itself returns -1 for a stale group
// and sends nothing; cmd-1 has to fetch the answer before cmd-2 works again.
TEST(DataMate3000, FreshnessIsPerAddressAndPerGroup) {
    Rig rig;
    ASSERT_EQ(0, rig.Read("cmd-1", 1));
    ASSERT_EQ(0, rig.Read("cmd-5", 1));
    rig.clock.Advance(40000);
    ASSERT_EQ(0, rig.Read("cmd-1", 2));
    rig.clock.Advance(20001);
    EXPECT_EQ(-1, rig.Read("cmd-2", 1));
    EXPECT_TRUE(rig.Cleared());
    EXPECT_EQ(-1, rig.Read("cmd-6", 1));
    EXPECT_EQ(0, rig.Read("cmd-2", 2));
    // A poll of group 4 renews group 4 only.
    ASSERT_EQ(0, rig.Read("cmd-11", 1));
    EXPECT_EQ(-1, rig.Read("cmd-2", 1));
    ASSERT_EQ(0, rig.Read("cmd-1", 1));
    EXPECT_EQ(0, rig.Read("cmd-2", 1));
    EXPECT_EQ("10.000000", rig.Value());
}

TEST(DataMate3000, BitRangesStayInsideTheBuffer) {
    Rig rig;
    ASSERT_EQ(0, rig.Read("cmd-20"));
    // 0x15 gives bits 0-7 "10101000", then 71 digits "0": 79 digits and a NUL.
    EXPECT_EQ("10101000" + std::string(71, '0'), rig.Value());
    for (size_t i = 80; i < sizeof rig.value; ++i) ASSERT_EQ('#', rig.value[i]) << i;
    rig.Poison();
    // The field is far longer than the 34 characters of the stored frame and than the 80 bytes for
    // the value; only the bytes behind those 80 are checked.
    ASSERT_EQ(0, rig.Read("cmd-6"));  // UINT of 300 characters
    for (size_t i = 80; i < sizeof rig.value; ++i) ASSERT_EQ('#', rig.value[i]) << i;
}

// Only the first two characters of the value are sent, so "10xyz" gives the same frame as "10". A
// null, empty or one-character value is refused with -1 before anything is written.
TEST(DataMate3000, SetFrames) {
    const varnex::test::SetCase cases[] = {
        {"1F", 1, "~21016045E0021FFD1F\r", 0},
        {"25", 9, "~21096045E00225FD27\r", 0},
        {"10", 20, "~21146045E00210FD31\r", 0},
        {"10xyz", 20, "~21146045E00210FD31\r", 0},
        {"1", 1, nullptr, -1},
        {"", 1, nullptr, -1},
        {nullptr, 1, nullptr, -1},
    };
    varnex::test::ExpectSetFrames<Rig>("cmd-44", cases, 256);
}

TEST(DataMate3000, SetRepliesAreNotExaminedNorStored) {
    Rig rig;
    ASSERT_EQ(0, rig.Read("cmd-1"));
    // An error answer, text that is no frame and silence all let the set return 0. One read and
    // three sets make the four requests counted below.
    for (const std::string& reply : {Answer("04", "00" "0000C040"), std::string("junk"), std::string()}) {
        rig.port->answers.push_back(reply);
        EXPECT_EQ(0, rig.Set("cmd-44", "1F"));
    }
    EXPECT_EQ(0, rig.Read("cmd-2"));
    EXPECT_EQ("10.000000", rig.Value());
    EXPECT_EQ(4u, rig.Requests());
    // cmd-440 begins like the set signal, so it shows that the whole name is compared. These
    // signals return 0 as well, and only the request count tells that nothing was sent.
    for (const char* signal : {"cmd-43", "cmd-1", "cmd-45", "cmd-440"}) EXPECT_EQ(0, rig.Set(signal, "1F")) << signal;
    EXPECT_EQ(4u, rig.Requests()) << "only cmd-44 is a set command";
    Rig bare("[cmd-1]\nSendCmd=42\nType=FLOAT\nIndex=15\nLen=8\n");
    EXPECT_EQ(-1, bare.Set("cmd-44", "1F")) << "no command code";
    EXPECT_EQ(0u, bare.Requests());
}

TEST(DataMate3000, ExchangesHoldingThePortExcludeEachOther) {
    Rig rig;
    int setResult = -99, readResult = -99;
    // Runs while cmd-1 waits for its answer with the port taken. cmd-7 is used because it polls on
    // each read, so it cannot be served from the cache. The set returns 0 even though it sent
    // nothing, while the read reports the busy port.
    rig.port->duringRead = [&] {
        setResult = rig.Set("cmd-44", "1F");
        readResult = rig.Read("cmd-7");
    };
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(0, setResult);
    EXPECT_EQ(kPortBusy, readResult);
    EXPECT_EQ(1u, rig.Requests());
    // A read while the set waits for its reply is busy; afterwards the port is free.
    rig.port->duringRead = [&] { readResult = rig.Read("cmd-7"); };
    EXPECT_EQ(0, rig.Set("cmd-44", "1F"));
    EXPECT_EQ(kPortBusy, readResult);
    // The way out after a short write must release the port too, or the cmd-7 read below would
    // find it busy.
    rig.port->writeLimit = 3;
    EXPECT_EQ(0, rig.Set("cmd-44", "10")) << "a short write ends the set";
    rig.port->writeLimit = -1;
    EXPECT_EQ(0, rig.Read("cmd-7"));
    EXPECT_EQ("50.000000", rig.Value());
}

}  // namespace
