// The "Paradigmups.ini" UPS driver against a fake port and the manual clock:
// its requests byte for byte, the poll decision of its six answer groups,
// every return code and RTN verdict with the record it logs, freshness per
// address and the per-address caches.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "comm/ReturnCodes.h"
#include "drivers/ParadigmNxV260.h"
#include "support/DriverRig.h"
#include "support/LogCapture.h"
#include "support/SourceRoot.h"

using namespace varnex;
using varnex::test::LogCaptureScope;
using varnex::test::WithBadChecksum;
using varnex::test::WithChar;
using varnex::test::WithLengthDigit;

namespace {

// One section per group's first signal and one more of each group; the
// "type" keys are wrong on purpose: the group fixes the decoder.
const char kTable[] =
    "[cmd-1]\nSendCmd=41\nIndex=15\nLen=8\n"
    "[cmd-2]\nSendCmd=41\ntype=UINT\nIndex=23\nLen=8\n"
    "[cmd-3]\nSendCmd=41ABCDEFG\nIndex=15\nLen=8\n"
    "[cmd-5]\nSendCmd=41\nIndex=23\nLen=8\n"
    "[cmd-6]\nSendCmd=41\nIndex=250\nLen=8\n"
    "[cmd-7]\nIndex=15\nLen=8\n"
    "[cmd-13]\nSendCmd=41\nIndex=15\nLen=8\n"
    "[cmd-14]\nSendCmd=E1\nIndex=15\nLen=8\n"
    "[cmd-15]\nSendCmd=E1\nIndex=23\nLen=8\n"
    "[cmd-28]\nSendCmd=E1\nIndex=15\nLen=8\n"
    "[cmd-29]\nSendCmd=E2\nIndex=15\nLen=8\n"
    "[cmd-30]\nSendCmd=E2\nIndex=23\nLen=8\n"
    "[cmd-43]\nSendCmd=E2\nIndex=15\nLen=8\n"
    "[cmd-44]\nSendCmd=E3\nIndex=15\nLen=8\n"
    "[cmd-45]\nSendCmd=E3\nIndex=23\nLen=8\n"
    "[cmd-61]\nSendCmd=E3\nIndex=15\nLen=8\n"
    "[cmd-62]\nSendCmd=43\ntype=FLOAT\nIndex=15\nLen=2\n"
    "[cmd-63]\nSendCmd=43\nIndex=17\nLen=2\n"
    "[cmd-73]\nSendCmd=43\nIndex=15\nLen=4\n"
    "[cmd-74]\nSendCmd=44\nIndex=15\nLen=2\n"
    "[cmd-75]\nSendCmd=44\nIndex=17\nLen=2\n"
    "[cmd-142]\nSendCmd=44\nIndex=15\nLen=4\n"
    "[cmd-143]\nSendCmd=44\nIndex=15\nLen=2\n";

// FLOAT 1.0 at 15, 10.0 at 23 (after DATAFLAG at 13).
const std::string kFloatInfo = "00" "0000803F" "00002041";
// BYTE 0x1A at 15, 0x02 at 17.
const std::string kByteInfo = "00" "1A" "02";

// Puts the driver on a fake port with the table above. "26" and "2A" are the version and CID1
// characters that stand on either side of the address in a request, as in "~26012A41...".
struct Rig : test::DriverRig<CParadigmNxV260> {
    Rig() : DriverRig("Paradigmups.ini", kTable, "26", "2A") {}
};

// Each request form: the first two characters of "SendCmd" as CID2, no INFO.
TEST(ParadigmNxV260, RequestBytes) {
    // The checksum is the two's complement of the sum of the characters between "~" and itself:
    // "26012A410000" sums to 0x261, and 0x10000 - 0x261 = 0xFD9F. The address goes out in hex, so
    // 20 becomes "14"; its digits add 4 more than "01" does, and the checksum falls to FD9B.
    const test::RequestCase cases[] = {
        {"cmd-1", 1, "~26012A410000FD9F\r"},  {"cmd-14", 1, "~26012AE10000FD8E\r"},
        {"cmd-29", 1, "~26012AE20000FD8D\r"}, {"cmd-44", 1, "~26012AE30000FD8C\r"},
        {"cmd-62", 1, "~26012A430000FD9D\r"}, {"cmd-74", 1, "~26012A440000FD9C\r"},
        {"cmd-1", 20, "~26142A410000FD9B\r"}, {"cmd-74", 10, "~260A2A440000FD8C\r"},
        {"cmd-44", 15, "~260F2AE30000FD77\r"},
        {"cmd-3", 2, "~26022A410000FD9E\r"},  // a long "SendCmd": only its first two characters
    };
    // A new rig per case starts with empty groups, so cmd-3, which is not the first signal of its
    // group, sends a request too.
    for (const auto& c : cases) {
        Rig rig;
        test::ExpectRequest(rig, c.signal, c.address, c.request, kFloatInfo, c.address);
        // A failure inside ExpectRequest does not end this test, so the count is checked again
        // before requests[0] is touched.
        if (rig.Requests() == 1u) {
            // 18 is "~", two characters each for version, address, CID1 and CID2, four each for
            // length and checksum, and the carriage return.
            EXPECT_EQ(18u, rig.port->requests[0].size());
        }
    }
}

// The groups: first signal, another signal, last signal, and the group's type.
struct GroupCase {
    // Zero-based, as the cache counts: 0 is what the comments in the tests call group 1.
    int group;
    const char* first;
    const char* other;
    const char* last;
    const std::string* info;
    const char* firstValue;
    const char* otherValue;
    const char* lastValue;
};

// In the float groups the last signal has the Index and Len of the first, so both read 1.0. In the
// byte groups the last signal has Len=4 and covers "1A02", where the second pair counts: it reads
// 2, while the first signal reads 0x1A = 26.
const GroupCase kGroupCases[] = {
    {0, "cmd-1", "cmd-5", "cmd-13", &kFloatInfo, "1.000000", "10.000000", "1.000000"},
    {1, "cmd-14", "cmd-15", "cmd-28", &kFloatInfo, "1.000000", "10.000000", "1.000000"},
    {2, "cmd-29", "cmd-30", "cmd-43", &kFloatInfo, "1.000000", "10.000000", "1.000000"},
    {3, "cmd-44", "cmd-45", "cmd-61", &kFloatInfo, "1.000000", "10.000000", "1.000000"},
    {4, "cmd-62", "cmd-63", "cmd-73", &kByteInfo, "26", "2", "2"},
    {5, "cmd-74", "cmd-75", "cmd-142", &kByteInfo, "26", "2", "2"},
};

TEST(ParadigmNxV260, AnEmptyGroupPollsForAnyOfItsSignalsAndFillsOnlyItself) {
    for (const GroupCase& c : kGroupCases) {
        SCOPED_TRACE(c.other);
        Rig rig;
        rig.Answer(*c.info);
        // A fatal assertion in the helper returns only from the helper; the wrapper makes it end
        // this test as well.
        ASSERT_NO_FATAL_FAILURE(test::ExpectPollFillsOnly(rig, c.other, c.group, 6));
        EXPECT_EQ(c.otherValue, rig.Value());
        // The same group's other signals now come from the cache.
        rig.Poison();
        // No answer is queued for this read, so the right value with an unchanged request count
        // can only come from the stored answer.
        ASSERT_EQ(0, rig.Read(c.last));
        EXPECT_EQ(1u, rig.Requests());
        EXPECT_EQ(c.lastValue, rig.Value());
    }
}

// A group's first signal asks the device again even though the stored answer is only 1 s old, far
// inside the 60000 ms limit. The group's other signals then live off what it fetched.
TEST(ParadigmNxV260, TheFirstSignalOfAGroupAlwaysPolls) {
    for (const GroupCase& c : kGroupCases) {
        SCOPED_TRACE(c.first);
        Rig rig;
        for (int round = 0; round < 3; ++round) {
            rig.Answer(*c.info);
            rig.clock.Advance(1000);
            ASSERT_EQ(0, rig.Read(c.first));
            EXPECT_EQ(c.firstValue, rig.Value());
        }
        EXPECT_EQ(3u, rig.Requests());
        ASSERT_EQ(0, rig.Read(c.other));
        EXPECT_EQ(3u, rig.Requests());
    }
}

TEST(ParadigmNxV260, ThePollUsesTheSendCmdOfTheSignalRead) {
    Rig rig;
    rig.Answer(kFloatInfo);
    ASSERT_EQ(0, rig.Read("cmd-15"));  // group 2 empty: cmd-15's own "E1"
    // Characters 7 and 8 are CID2, after "~", version, address and CID1 (1 + 2 + 2 + 2
    // characters).
    EXPECT_EQ("E1", rig.port->requests[0].substr(7, 2));
    rig.Answer(kFloatInfo);
    ASSERT_EQ(0, rig.Read("cmd-14"));
    EXPECT_EQ("E1", rig.port->requests[1].substr(7, 2));
    // The arguments are the group and the address, both counted from zero: (0, 0) is group 1 of
    // address 1.
    EXPECT_TRUE(rig.driver.CacheForTesting().Empty(0, 0)) << "group 1 untouched";
}

TEST(ParadigmNxV260, TheGroupFixesTheDecoder) {
    Rig rig;
    rig.Answer(kFloatInfo);
    // Characters 23 to 30 are "00002041", the little-endian bytes of 0x41200000, which is 10.0 as
    // a float.
    ASSERT_EQ(0, rig.Read("cmd-2"));  // "type=UINT" in the table
    EXPECT_EQ("10.000000", rig.Value());
    rig.Answer(kByteInfo);
    ASSERT_EQ(0, rig.Read("cmd-62"));  // "type=FLOAT" in the table
    EXPECT_EQ("26", rig.Value());
    rig.Poison();
    // Served from the answer cmd-62 fetched. The field is "1A02", and the value is neither 26 nor
    // 0x1A02 = 6658.
    ASSERT_EQ(0, rig.Read("cmd-73"));  // BYTE of 4 characters: the last whole pair
    EXPECT_EQ("2", rig.Value());
}

TEST(ParadigmNxV260, SignalsOfNoGroupNeverPoll) {
    Rig rig;
    // cmd-143 is in the table but lies past cmd-142, where the last group ends. Names must match
    // exactly: a leading zero, capitals or a trailing blank do not make cmd-1.
    test::ExpectNeverPolls(rig, {"cmd-143", "cmd-0", "cmd-01", "CMD-1", "cmd-1 ", "", "cmd-999999"});
    EXPECT_EQ(0, rig.port->reads);
    // Once the address is stale they are refused like the others.
    rig.Answer(kFloatInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    // One millisecond past the limit; an answer of exactly 60000 ms is still fresh.
    rig.clock.Advance(60001);
    rig.Poison();
    EXPECT_EQ(-1, rig.Read("cmd-143"));
    EXPECT_TRUE(rig.Untouched());
}

// Every failure: its code, its record, and what it leaves behind.
struct FailureCase {
    const char* name;
    int code;
    std::string answer;  // empty: silence
    // How many bytes of the request the fake port takes; -1 sets no limit, and 17 is one short of
    // the whole request.
    int writeLimit;
    const char* log;
};

// GoogleTest finds this through the argument's type and prints the case name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Must stay below kFloatInfo: strings at namespace scope are initialised from top to bottom.
const std::string kGood = test::YdtAnswer("26", 1, "2A", "00", kFloatInfo);
// The length and checksum fit the changed RTN, so such an answer passes both checks and is judged
// by its RTN alone.
std::string WithRtn(const char* rtn) { return test::YdtAnswer("26", 1, "2A", rtn, kFloatInfo); }

// These four texts say: no data read from the serial port, length check error, checksum error, RTN
// check error. They must equal the driver's literals character for character, since a test below
// looks for them, quoted, in its source.
const char kNothing[] = "串口没有读到数据";
const char kLength[] = "长度校验出错";
const char kSum[] = "校验码校验出错";
const char kRtn[] = "RTN校验出错";

class ParadigmFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParadigmFailures, CodeLogAndTheCacheKept) {
    const FailureCase& c = GetParam();
    Rig rig;
    // Not the 1.0 that kGood carries, so the value read after the failure tells which answer the
    // cache holds.
    rig.Answer("00" "00000040" "00002041");  // 2.0 at 15
    ASSERT_EQ(0, rig.Read("cmd-1"));
    // Half the lifetime passes first, so a failed poll that renewed the time stamp would show: the
    // old answer has 30000 ms left, not 60000.
    rig.clock.Advance(30000);
    LogCaptureScope log;
    EXPECT_EQ(c.code, rig.ReadMeeting("cmd-1", c.answer, c.writeLimit));
    EXPECT_TRUE(rig.Untouched()) << "a failed read leaves the buffer alone";
    const auto records = log.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(c.log, records[0].text);
    // The old answer and its time stamp survive; the guard is free again.
    rig.ExpectHeldFor("cmd-13", "2.000000", 30000);
    // A guard still held after the failure would turn this read into kPortBusy.
    rig.Answer(kFloatInfo);
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ("1.000000", rig.Value());
}

// An RTN is valued by its leading decimal digits: "16" gives 16 and "1A" gives 1. 01 to 06 and 16
// come back as themselves; 07, 17, 19 and 80 give 65535. Character 9 is the first of the length
// field, so changing it spoils the length and the checksum at once, and the length record shows
// which is checked first. INFO of 251 characters makes a 269-character answer, one more than is
// read whole, so the checksum fails.
INSTANTIATE_TEST_SUITE_P(
    Codes, ParadigmFailures,
    ::testing::Values(
        FailureCase{"silent", kNothingReceived, "", -1, kNothing},
        FailureCase{"short_write", kWriteIncomplete7, kGood, 17, "Write写错误"},
        FailureCase{"nothing_written", kWriteIncomplete7, kGood, 0, "Write写错误"},
        FailureCase{"length_digit", kSumBadAlt, WithLengthDigit(kGood, 'F'), -1, kLength},
        FailureCase{"checksum", kSumBadAlt, WithBadChecksum(kGood), -1, kSum},
        FailureCase{"length_checked_first", kSumBadAlt, WithChar(kGood, 9, 'F'), -1, kLength},
        FailureCase{"too_short", kSumBadAlt, "~26\r", -1, kLength},
        FailureCase{"rtn01", 1, WithRtn("01"), -1, kRtn},
        FailureCase{"rtn02", 2, WithRtn("02"), -1, kRtn},
        FailureCase{"rtn03", 3, WithRtn("03"), -1, kRtn},
        FailureCase{"rtn04", 4, WithRtn("04"), -1, kRtn},
        FailureCase{"rtn05", 5, WithRtn("05"), -1, kRtn},
        FailureCase{"rtn06", 6, WithRtn("06"), -1, kRtn},
        FailureCase{"rtn16", 16, WithRtn("16"), -1, kRtn},
        FailureCase{"rtn07", 65535, WithRtn("07"), -1, kRtn},
        FailureCase{"rtn17", 65535, WithRtn("17"), -1, kRtn},
        FailureCase{"rtn19", 65535, WithRtn("19"), -1, kRtn},
        FailureCase{"rtn80", 65535, WithRtn("80"), -1, kRtn},
        FailureCase{"rtn1A", 1, WithRtn("1A"), -1, kRtn},
        FailureCase{"longer_than_268", kSumBadAlt,
                    test::YdtAnswer("26", 1, "2A", "00", std::string(251, '0')), -1, kSum}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// "A0" and "E2" have no leading decimal digit and "0F" has only the 0, so they count as 00.
TEST(ParadigmNxV260, RtnsThatReadAsZeroAreAccepted) {
    for (const char* rtn : {"00", "A0", "E2", "0F"}) {
        Rig rig;
        LogCaptureScope log;
        rig.port->answers.push_back(WithRtn(rtn));
        EXPECT_EQ(0, rig.Read("cmd-1")) << rtn;
        EXPECT_EQ("1.000000", rig.Value()) << rtn;
        EXPECT_TRUE(log.Records().empty()) << "nothing is logged on success";
    }
}

// The group is empty, so a poll is due, but the section names no command. The result looks like a
// silent device, with the same code and record, though the port is neither written nor read.
TEST(ParadigmNxV260, ASignalWithoutSendCmdSendsNothing) {
    Rig rig;
    LogCaptureScope log;
    EXPECT_EQ(kNothingReceived, rig.Read("cmd-7"));
    EXPECT_EQ(0u, rig.Requests());
    EXPECT_EQ(0, rig.port->reads);
    ASSERT_EQ(1u, log.Records().size());
    EXPECT_EQ(kNothing, log.Records()[0].text);
}

// The record of each failure: unit, category, and the line of the call that
// writes exactly that text in the driver's source.
TEST(ParadigmNxV260, LogRecordsNameTheUnitAndTheLineOfTheirCall) {
    // The driver's source is loaded line by line, so this test needs the source tree when it runs.
    std::vector<std::string> source;
    {
        std::ifstream file(varnex::test::SourceRoot() + "src/drivers/ParadigmNxV260.cpp");
        for (std::string line; std::getline(file, line);) source.push_back(line);
    }
    // A file that cannot be opened gives no lines, and the line checks below would have nothing to
    // look in.
    ASSERT_FALSE(source.empty());

    Rig rig;
    rig.Answer(kFloatInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    LogCaptureScope log;
    int busy = 0;
    rig.Answer(kFloatInfo);
    // The hook runs while the outer read holds the guard, so the nested read finds the port busy
    // although it asks for another group.
    rig.port->duringRead = [&] { busy = rig.Read("cmd-14"); };
    ASSERT_EQ(0, rig.Read("cmd-1"));
    ASSERT_EQ(kPortBusy, busy);
    EXPECT_EQ(kNothingReceived, rig.Read("cmd-1"));
    rig.port->writeLimit = 5;
    EXPECT_EQ(kWriteIncomplete7, rig.Read("cmd-1"));
    rig.port->writeLimit = -1;
    // The three reads below use these answers up in this order: length, checksum, RTN.
    rig.port->answers.push_back(WithLengthDigit(kGood, '0'));
    rig.port->answers.push_back(WithBadChecksum(kGood));
    rig.port->answers.push_back(WithRtn("04"));
    EXPECT_EQ(kSumBadAlt, rig.Read("cmd-1"));
    EXPECT_EQ(kSumBadAlt, rig.Read("cmd-1"));
    EXPECT_EQ(4, rig.Read("cmd-1"));
    EXPECT_EQ(-1, rig.Read("cmd-1", 1, 9)) << "no port: refused, not logged";

    // The order must follow the failures above. The first text, "event m_hSenCom has no signal",
    // is the record of the busy read.
    const std::vector<std::string> texts = {"事件m_hSenCom无信号", kNothing, "Write写错误", kLength,
                                            kSum, kRtn};
    const auto records = log.Records();
    ASSERT_EQ(texts.size(), records.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(texts[i], records[i].text);
        EXPECT_EQ(".\\ParadigmNxV260.cpp", records[i].unit);
        EXPECT_EQ("root", records[i].category);
        EXPECT_EQ(kLogError, records[i].priority);
        ASSERT_GE(records[i].line, 1);
        ASSERT_LE(records[i].line, static_cast<int>(source.size()));
        const std::string& line = source[static_cast<size_t>(records[i].line - 1)];
        // LogLine and the quoted text must share the recorded line, so splitting such a call over
        // two lines in the driver fails this test.
        EXPECT_NE(std::string::npos, line.find("LogLine")) << line;
        EXPECT_NE(std::string::npos, line.find("\"" + texts[i] + "\"")) << line;
    }
}

TEST(ParadigmNxV260, BusyReadChangesNothing) {
    Rig rig;
    rig.Answer(kFloatInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    int inner = 0;
    // The nested read gets its own buffer, filled with '#', so that a refused read that wrote to
    // it would show apart from the outer read's value.
    char innerValue[128];
    std::memset(innerValue, '#', sizeof innerValue);
    rig.Answer("00" "00000040");
    rig.port->duringRead = [&] {
        DriverArgs args{rig.dir.path().c_str(), "Paradigmups.ini", 3, 1, "cmd-14", innerValue, {}};
        inner = rig.driver.Read(args);
    };
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(kPortBusy, inner);
    EXPECT_EQ('#', innerValue[0]);
    // One request filled the group and one came from the outer read.
    EXPECT_EQ(2u, rig.Requests()) << "the busy read wrote nothing";
    EXPECT_TRUE(rig.driver.CacheForTesting().Empty(1, 0));
    rig.Answer(kFloatInfo);
    EXPECT_EQ(0, rig.Read("cmd-14")) << "the guard is free again";
}

TEST(ParadigmNxV260, FreshnessIsPerAddressAndPerGroup) {
    Rig rig;
    rig.Answer(kFloatInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.clock.Advance(59000);
    rig.Answer(kByteInfo);
    ASSERT_EQ(0, rig.Read("cmd-74"));  // group 6 polls at 59 s
    rig.clock.Advance(1000);
    EXPECT_EQ(0, rig.Read("cmd-5")) << "exactly 60000 ms";
    EXPECT_EQ("10.000000", rig.Value());
    rig.clock.Advance(1);
    EXPECT_EQ(-1, rig.Read("cmd-5")) << "group 6's poll at 59 s does not renew group 1";
    EXPECT_EQ(0, rig.Read("cmd-75")) << "group 6's own answer is 1 s old";
    // Brings group 6's answer to 1001 + 59000 = 60001 ms, one past the limit.
    rig.clock.Advance(59000);
    EXPECT_EQ(-1, rig.Read("cmd-75"));
    // Another address has its own stamps: never polled, never stale.
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-143", 2));
    // A first signal polls and serves again.
    rig.Answer(kFloatInfo);
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(0, rig.Read("cmd-5"));
    EXPECT_EQ("10.000000", rig.Value());
}

// Once a filled group is stale, its other signals do not poll for themselves: they return -1 until
// the group's first signal fetches a good answer.
TEST(ParadigmNxV260, AStaleFlagStaysDownUntilAGoodPoll) {
    Rig rig;
    rig.Answer(kFloatInfo);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.clock.Advance(60001);
    EXPECT_EQ(-1, rig.Read("cmd-5"));
    EXPECT_EQ(kNothingReceived, rig.Read("cmd-1"));
    EXPECT_EQ(-1, rig.Read("cmd-5")) << "a failed poll keeps the old stamp";
    // A poll of an empty group renews that group, not this one.
    rig.Answer(kFloatInfo);
    // cmd-30 is not a first signal, but its group is empty, so it polls.
    EXPECT_EQ(0, rig.Read("cmd-30"));
    EXPECT_EQ(-1, rig.Read("cmd-5"));
    rig.Answer(kFloatInfo);
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(0, rig.Read("cmd-5"));
}

TEST(ParadigmNxV260, FreshnessWorksAtAnyUptime) {
    for (uint64_t start : test::kUptimes) {
        Rig rig;
        // Set before the first poll, so that the stamp and the later checks count from the same
        // start; only the time passed may matter, not the clock's value.
        rig.clock.Set(start);
        ASSERT_NO_FATAL_FAILURE(rig.ExpectFreshForAMinute("cmd-1", kFloatInfo, "cmd-5"));
    }
}

TEST(ParadigmNxV260, AddressesKeepTheirOwnCaches) {
    Rig rig;
    // The last argument is the address the answer carries; each must match the address of the read
    // that takes it.
    rig.Answer("00" "0000803F", "00", 1);
    rig.Answer("00" "00000040", "00", 20);
    ASSERT_EQ(0, rig.Read("cmd-1", 1));
    ASSERT_EQ(0, rig.Read("cmd-1", 20));
    EXPECT_EQ(0, rig.Read("cmd-13", 1));
    EXPECT_EQ("1.000000", rig.Value());
    EXPECT_EQ(0, rig.Read("cmd-13", 20));
    EXPECT_EQ("2.000000", rig.Value());
    EXPECT_EQ(2u, rig.Requests());
    // Address 7's group 1 is still empty: its cmd-13 polls.
    rig.Answer("00" "00004040", "00", 7);
    EXPECT_EQ(0, rig.Read("cmd-13", 7));
    EXPECT_EQ("3.000000", rig.Value());
    EXPECT_EQ(3u, rig.Requests());
}

TEST(ParadigmNxV260, AddressesOutsideTheCacheAreRefusedWithoutTraffic) {
    Rig rig;
    LogCaptureScope log;
    // Addresses 1 to 20 have a cache. 257 would pass for address 1 if it were cut to its low byte.
    for (int address : {0, -1, 21, 256, 257, 1 << 30}) {
        EXPECT_EQ(-1, rig.Read("cmd-1", address)) << address;
        EXPECT_TRUE(rig.Untouched());
    }
    EXPECT_EQ(0u, rig.Requests());
    EXPECT_TRUE(log.Records().empty());
}

TEST(ParadigmNxV260, NoOpenPortWithThatNumber) {
    Rig rig;
    // The last argument is the port number; a port that is not open gives the same -1 as a stale
    // answer.
    EXPECT_EQ(-1, rig.Read("cmd-1", 1, 4));
    EXPECT_EQ(0u, rig.Requests());
}

TEST(ParadigmNxV260, OnlyTheFirst255CharactersAreKept) {
    Rig rig;
    // INFO of 250 characters: a 268-byte answer, read whole, stored to 255.
    std::string info = "00" "0000803F" + std::string(240, '1');
    rig.Answer(info);
    ASSERT_EQ(0, rig.Read("cmd-1"));
    const char* stored = rig.driver.CacheForTesting().Answer(0, 0);
    EXPECT_EQ(std::string(rig.Frame(info).substr(0, 255)), std::string(stored, 255));
    // A field from 250 reaches past the stored text: its last three characters read as NUL.
    rig.Poison();
    // The field covers 250 to 257: five stored characters, 250 to 254, then the three NULs.
    ASSERT_EQ(0, rig.Read("cmd-6"));
    EXPECT_FALSE(rig.Untouched());
    // No exact value is expected from such a cut field, only a text of bounded length.
    EXPECT_LE(rig.Value().size(), 80u);
}

}  // namespace
