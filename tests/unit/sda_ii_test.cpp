// The STX/ETX air-conditioner driver against a fake port and the manual
// clock: its requests, poll decisions, answer checks, codes, log records and
// set commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/SdaFrame.h"
#include "comm/ReturnCodes.h"
#include "drivers/Sda_ii.h"
#include "host/DeviceManager.h"
#include "support/FakePort.h"
#include "support/LogCapture.h"
#include "support/TextDriverRig.h"
#include "support/ManualClock.h"
#include "support/Pty.h"
#include "support/TempDir.h"
#include "varnex/varnex.h"

using namespace varnex;
using varnex::test::CapturedRecord;
using varnex::test::FakePort;
using varnex::test::LogCaptureScope;
using varnex::test::ManualClock;

namespace {

const char kUnit[] = ".\\Sda_ii.cpp";
// The Chinese part says that no data was read from the serial port. Log texts are compared byte
// for byte, so this file and the logged text need the same encoding.
const char kNoData[] = "ResponseReadStatus::串口没有读到数据";

// index counts from the STX at 0, so in an L answer the temperature is at 4, the humidity at 8,
// the run states at 12 and the alarms at 14; in an R answer the value is at 6. cmd-43 and cmd-51
// have sections, yet the tests expect no poll for the one and no set for the other: a section
// alone does not make a signal.
const char kTable[] =
    "[cmd-1]\nSendCmd=4C\nindex=4\nlen=4\n"
    "[cmd-2]\nSendCmd=4c\nindex=8\nlen=4\n"
    "[cmd-3]\nSendCmd=4C\nindex=12\nlen=2\nstartbit=0\nendbit=0\n"
    "[cmd-4]\nSendCmd=4C\nindex=12\nlen=2\nstartbit=0\nendbit=3\n"
    "[cmd-5]\nSendCmd=4C\nindex=12\nlen=2\nstartbit=5\nendbit=5\n"
    "[cmd-6]\nSendCmd=4C\nindex=12\nlen=2\nstartbit=3\nendbit=1\n"
    "[cmd-7]\nSendCmd=4C\nindex=12\nlen=2\nstartbit=0\nendbit=1000\n"
    "[cmd-8]\nSendCmd=4C\nindex=12\nlen=1\nstartbit=0\nendbit=8\n"
    "[cmd-9]\nSendCmd=4C\nindex=400\nlen=4\n"
    "[cmd-10]\nSendCmd=4D\nindex=12\nlen=2\n"
    "[cmd-11]\nSendCmd=52\nFunid=3\nindex=6\nlen=4\nstartbit=0\nendbit=8\n"
    "[cmd-12]\nSendCmd=4C\nindex=12\nlen=2\nstartbit=6\nendbit=10\n"
    "[cmd-36]\nSendCmd=4C\nindex=14\nlen=2\nstartbit=0\nendbit=8\n"
    "[cmd-37]\nSendCmd=52\nFunid=1\nindex=6\nlen=4\n"
    "[cmd-38]\nSendCmd=52\nFunid=26\nindex=6\nlen=4\n"
    "[cmd-39]\nSendCmd=r\nFunid=1\nindex=6\nlen=4\n"
    "[cmd-42]\nSendCmd=52\nFunid=6\nindex=6\nlen=4\n"
    "[cmd-43]\nSendCmd=4C\nindex=4\nlen=4\n"
    "[cmd-49]\nSendCmd=4F\n"
    "[cmd-50]\nSendCmd=46\n"
    "[cmd-51]\nSendCmd=4F\n";

// STX, the data characters, their sum check, ETX.
std::string Frame(const std::string& data) {
    char sum[2];
    SdaSumText(data.data(), static_cast<int>(data.size()), sum);
    return std::string(1, '\x02') + data + std::string(sum, 2) + '\x03';
}

// An L answer: return temperature, humidity, run states, alarms 1 (21 data characters).
std::string Status(const std::string& temperature = "0019", const std::string& humidity = "0030",
                   const std::string& states = "A5", const std::string& alarms = "81") {
    // With the default fields this is 3 + 4 + 4 + 2 + 2 + 6 = 21 characters, and the frame adds
    // STX, two sum digits and ETX to make 25. The cut to 21 keeps that length when a longer field
    // is passed, at the cost of the last zeros.
    std::string data = "L01" + temperature + humidity + states + alarms + "000000";
    return Frame(data.substr(0, 21));
}

std::string Function(const std::string& value = "002A") { return Frame("R0101" + value); }

struct Rig : varnex::test::TextDriverRig<CSda_ii> {
    Rig() : TextDriverRig("sda_ii.ini", kTable) {}
};

// Listing numbers avoids hex escapes, which swallow any hex digit that follows them: "\x02F" would
// be one character and not STX and F.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

TEST(SdaFrame, RequestsOnTheWire) {
    struct Case {
        const char* sendCmd;
        int address;
        int funid;
        std::string request;
    } cases[] = {
        {"4C", 1, 0, Bytes({0x02, 0x4C, 0x30, 0x31, 0x03})},
        {"4c", 1, 0, Bytes({0x02, 0x4C, 0x30, 0x31, 0x03})},
        {"4C", 20, 7, Bytes({0x02, 0x4C, 0x31, 0x34, 0x03})},
        {"52", 0x1A, 3, Bytes({0x02, 0x52, 0x31, 0x41, 0x30, 0x33, 0x03})},
        {"52", 2, 0xAB, Bytes({0x02, 0x52, 0x30, 0x32, 0x41, 0x42, 0x03})},
        {"52", 5, 0x1FF, Bytes({0x02, 0x52, 0x30, 0x35, 0x46, 0x46, 0x03})},  // low byte only
        {"4D", 1, 0, ""},
        {"5", 1, 0, ""},
        {"520", 1, 0, ""},
        {"", 1, 0, ""},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        // The address becomes two upper-case hex digits: 20 is 0x14, sent as 0x31 0x34. An R
        // request adds funid the same way. A SendCmd that names no read command yields length 0,
        // which the empty request strings stand for.
        int n = BuildSdaReadRequest(SdaReadCommand(c.sendCmd), c.address, c.funid, out, sizeof out);
        EXPECT_EQ(c.request, std::string(out, static_cast<size_t>(n))) << c.sendCmd;
    }
    EXPECT_EQ(SdaCommand::kNone, SdaReadCommand("r")) << "52 must match exactly";
    EXPECT_EQ(SdaCommand::kNone, SdaReadCommand(nullptr));
    char small[4];
    EXPECT_EQ(0, BuildSdaReadRequest(SdaCommand::kStatus, 1, 0, small, sizeof small));

    struct SetCase {
        const char* sendCmd;
        char letter;
    } sets[] = {{"4F", 'O'}, {"46", 'F'}, {"4f", 0}, {"4C", 0}, {"", 0}, {"46 x", 0}};
    // Matching is stricter than for reads: "4c" is accepted there, but "4f" is not a set code
    // here. Text after the code, as in "46 x", also spoils the match.
    for (const SetCase& c : sets) EXPECT_EQ(c.letter, SdaSetLetter(c.sendCmd)) << c.sendCmd;
    char out[8] = {};
    ASSERT_EQ(5, BuildSdaSetRequest('F', 2, out, sizeof out));
    EXPECT_EQ(Bytes({0x02, 0x46, 0x30, 0x32, 0x03}), std::string(out, 5));
    // Letter 0 is what SdaSetLetter returns for no match, so an unmatched section cannot become a
    // frame.
    EXPECT_EQ(0, BuildSdaSetRequest(0, 2, out, sizeof out));
}

TEST(SdaFrame, SumCheck) {
    // 21 data bytes summing to 0x3A7: "A7" before the ETX.
    const std::string data = std::string(20, '\x2C') + '\x37';  // 20 * 0x2C + 0x37
    // 20 * 44 + 55 = 935, which is 0x3A7; only the low byte is sent, as the characters A and 7.
    // They sit at 22 and 23, behind the STX and 21 data bytes.
    unsigned sum = 0;
    for (char c : data) sum += static_cast<unsigned char>(c);
    ASSERT_EQ(0x3A7u, sum);
    const std::string frame = Frame(data);
    ASSERT_EQ(25u, frame.size());
    EXPECT_EQ(0x41, frame[22]);
    EXPECT_EQ(0x37, frame[23]);
    EXPECT_TRUE(SdaSumOk(frame.data(), 25));

    std::string lower = frame;
    lower[22] = 'a';
    EXPECT_FALSE(SdaSumOk(lower.data(), 25)) << "the check is upper-case";
    std::string spoiled = frame;
    spoiled[5] ^= 1;
    EXPECT_FALSE(SdaSumOk(spoiled.data(), 25));
    // STX and ETX are not examined.
    std::string ends = frame;
    ends[0] = 'x';
    ends[24] = 'y';
    EXPECT_TRUE(SdaSumOk(ends.data(), 25));
    // No data at all sums to 0, so a frame of STX, "00" and ETX is the shortest one that passes.
    // One byte less is refused, as is a null pointer.
    EXPECT_TRUE(SdaSumOk(Frame("").data(), 4));
    EXPECT_FALSE(SdaSumOk("\x02" "00", 3));
    EXPECT_FALSE(SdaSumOk(nullptr, 25));
}

TEST(SdaFrame, HexByteTakesNonDigitsAsZero) {
    struct Case {
        char high, low;
        int value;
    } cases[] = {{'1', '9', 25}, {'A', '5', 165}, {'a', '5', 165}, {'f', 'F', 255},
                 {'G', '1', 1},  {'1', 'z', 16},  {'\0', '\0', 0}, {' ', '7', 7}};
    // Each digit is judged by itself: "1z" keeps the 1 and gives 16. Because a zero byte counts as
    // 0, a field beyond the answer decodes as 0 and not as an error.
    for (const Case& c : cases) EXPECT_EQ(c.value, SdaHexByte(c.high, c.low)) << c.high << c.low;
}

TEST(SdaIi, ReadRequestsCarryAddressAndFunction) {
    struct Case {
        const char* signal;
        int address;
        std::string request;
        std::string answer;
    } cases[] = {
        {"cmd-1", 1, Bytes({0x02, 0x4C, 0x30, 0x31, 0x03}), Status()},
        {"cmd-2", 20, Bytes({0x02, 0x4C, 0x31, 0x34, 0x03}), Status()},  // "4c" in the table
        {"cmd-37", 20, Bytes({0x02, 0x52, 0x31, 0x34, 0x30, 0x31, 0x03}), Function()},
        {"cmd-38", 7, Bytes({0x02, 0x52, 0x30, 0x37, 0x31, 0x41, 0x03}), Function()},
    };
    for (const Case& c : cases) {
        Rig rig;
        // The prepared answers carry address 01 and function 01 even for requests to 20 or 7 and
        // for function 26. The reads return 0 all the same, so neither number in an answer decides
        // whether it is accepted.
        rig.port->answers.push_back(c.answer);
        EXPECT_EQ(0, rig.Read(c.signal, c.address)) << c.signal;
        ASSERT_EQ(1u, rig.Sent()) << c.signal;
        EXPECT_EQ(c.request, rig.port->requests[0]) << c.signal;
        // A fixed-length answer is whole at its last byte.
        ASSERT_EQ(1u, rig.port->rules.size());
        EXPECT_EQ(AnswerRule::kExactLength, rig.port->rules[0].kind);
        const int expected = c.request[1] == 'L' ? 25 : 13;
        EXPECT_EQ(expected, rig.port->rules[0].value) << c.signal;
        EXPECT_EQ(expected, rig.port->readLengths[0]) << c.signal;
    }
}

TEST(SdaIi, DecodesNumbersAndBitStrings) {
    struct Case {
        const char* signal;
        const char* value;
    } cases[] = {
        {"cmd-2", "48"},        // "0030": characters 3 and 4
        {"cmd-3", "1"},         // A5, bit 0
        {"cmd-4", "101"},       // bits 0, 1, 2
        {"cmd-5", "1"},         // bit 5 of A5
        {"cmd-6", ""},          // end below start: the empty text
        {"cmd-12", "0100"},     // bits 6 and 7 of A5, bits 8 and 9 read 0
        {"cmd-36", "10000001"}, // alarms 81, bits 0 to 7
        {"cmd-8", "00000101"},  // len 1: the second digit is not copied and counts as 0: A0
        {"cmd-9", "0"},         // a field past the answer reads NUL characters
        {"cmd-43", ""},         // outside the table: untouched
    };
    // Bits come out lowest first and endbit is exclusive: A5 is 1010 0101 in binary, so bits 0 to
    // 2 give "101" and cmd-12's 6 to 9 give "0100". Equal limits are the exception and give that
    // single bit. Without bit entries the value is the number in the third and fourth characters,
    // so "0030" is 0x30, or 48.
    Rig rig;
    rig.port->answers.push_back(Status());
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ("25", rig.Value()) << "0019: characters 3 and 4";
    for (const Case& c : cases) {
        rig.Poison();
        EXPECT_EQ(0, rig.Read(c.signal)) << c.signal;
        // cmd-43 returns 0 but writes nothing, not even an empty text, so the fill must still be
        // there. The "" in its table row is not compared.
        if (std::strcmp(c.signal, "cmd-43") == 0)
            EXPECT_EQ('#', rig.value[0]);
        else
            EXPECT_EQ(c.value, rig.Value()) << c.signal;
    }
    EXPECT_EQ(1u, rig.Sent()) << "only cmd-1 polled";
}

TEST(SdaIi, FunctionReadingsComeFromTheirOwnAnswer) {
    Rig rig;
    rig.port->answers.push_back(Function("00FF"));
    EXPECT_EQ(0, rig.Read("cmd-37"));
    EXPECT_EQ("255", rig.Value());
    // The second poll happens although an R answer is already held. 0107 shows that the upper byte
    // is dropped: the result is 7 and not 263.
    rig.port->answers.push_back(Function("0107"));
    EXPECT_EQ(0, rig.Read("cmd-42"));
    EXPECT_EQ("7", rig.Value()) << "the byte of characters 3 and 4";
    // The R answer went to its own group: the L group is still empty.
    EXPECT_EQ('\0', rig.driver.CacheForTesting().Answer(CSda_ii::kStatusGroup, 0)[0]);
    EXPECT_EQ(0, std::memcmp(rig.driver.CacheForTesting().Answer(CSda_ii::kFunctionGroup, 0),
                             Function("0107").data(), 13));
}

// cmd-1, cmd-37 and cmd-42 poll even when an answer is held. cmd-2, cmd-5 and cmd-36 poll only
// while the address has no L answer, and a held R answer does not count for them. The other names
// send nothing, and cmd-01 shows that names are compared as text and not by number.
TEST(SdaIi, PollDecisions) {
    struct Case {
        const char* signal;
        bool statusHeld;    // an L answer is held for the address
        bool functionHeld;  // an R answer is held
        bool polls;
    } cases[] = {
        {"cmd-1", true, true, true},    {"cmd-2", false, false, true},
        {"cmd-2", true, false, false},  {"cmd-5", false, true, true},
        {"cmd-5", true, false, false},  {"cmd-36", true, true, false},
        {"cmd-37", true, true, true},   {"cmd-42", true, true, true},
        {"cmd-37", false, false, true}, {"cmd-43", false, false, false},
        {"cmd-49", false, false, false}, {"cmd-0", false, false, false},
        {"cmd-01", false, false, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        if (c.statusHeld) {
            rig.port->answers.push_back(Status());
            ASSERT_EQ(0, rig.Read("cmd-1"));
        }
        if (c.functionHeld) {
            rig.port->answers.push_back(Function());
            ASSERT_EQ(0, rig.Read("cmd-37"));
        }
        const size_t before = rig.Sent();
        rig.port->answers.push_back(std::strcmp(c.signal, "cmd-37") == 0 ||
                                            std::strcmp(c.signal, "cmd-42") == 0
                                        ? Function()
                                        : Status());
        EXPECT_EQ(0, rig.Read(c.signal)) << c.signal;
        EXPECT_EQ(c.polls ? before + 1 : before, rig.Sent())
            << c.signal << " L held " << c.statusHeld << " R held " << c.functionHeld;
    }
}

TEST(SdaIi, AddressesKeepTheirOwnSlots) {
    Rig rig;
    rig.port->answers.push_back(Status("0001"));
    rig.port->answers.push_back(Status("0002"));
    ASSERT_EQ(0, rig.Read("cmd-1", 1));
    ASSERT_EQ(0, rig.Read("cmd-1", 20));
    // Nothing is queued for this read, which is served from address 1's own slot even though
    // address 20 was polled last. The three requests counted at the end are those to 1, 20 and 2.
    EXPECT_EQ(0, rig.Read("cmd-2", 1));
    rig.port->answers.push_back(Status("0003"));
    EXPECT_EQ(0, rig.Read("cmd-2", 2)) << "address 2 has no answer yet: it polls";
    EXPECT_EQ(3u, rig.Sent());
}

TEST(SdaIi, AddressesOutsideOneToTwentyAreRefusedWithoutTraffic) {
    Rig rig;
    // cmd-43 and cmd-51 do nothing and return 0 at a valid address, so their refusal here depends
    // on the address being checked before the signal. 1 << 30 is far beyond any slot.
    varnex::test::ExpectRefusedAt(rig, {0, -1, 21, 255, 1 << 30}, {"cmd-1", "cmd-43"}, {"cmd-49", "cmd-51"});
}

std::vector<CapturedRecord> Driverlines(LogCaptureScope& log) {
    std::vector<CapturedRecord> lines;
    for (const CapturedRecord& r : log.Records())
        if (r.unit == kUnit) lines.push_back(r);
    return lines;
}

struct FailureCase {
    const char* name;
    const char* signal;
    std::string answer;  // empty: silence
    int writeLimit;
    int code;
    int logLine;         // 0: nothing logged
    const char* logText;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SdaIiFailures : public ::testing::TestWithParam<FailureCase> {};

std::string WithByte(std::string s, size_t at, char c) {
    s[at] = c;
    return s;
}

TEST_P(SdaIiFailures, CodeLogAndCacheKept) {
    const FailureCase& c = GetParam();
    Rig rig;
    rig.port->answers.push_back(Status());
    ASSERT_EQ(0, rig.Read("cmd-1"));
    // The held answer is 1000 ms old when the second read fails. The closing check is given 59000
    // ms, the rest of the 60 seconds counted from the first poll.
    rig.clock.Advance(1000);
    LogCaptureScope log;
    EXPECT_EQ(c.code, rig.ReadMeeting(c.signal, c.answer, c.writeLimit));
    EXPECT_EQ('#', rig.value[0]) << "a failed read leaves the buffer alone";
    EXPECT_FALSE(rig.driver.PortBusyForTesting()) << "the guard is free again";

    const auto lines = Driverlines(log);
    if (c.logLine == 0) {
        EXPECT_TRUE(lines.empty());
    } else {
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.logLine, lines[0].line);
        EXPECT_EQ(c.logText, lines[0].text);
        EXPECT_EQ("root", lines[0].category);
    }
    // The held answer and its stamp survive.
    rig.ExpectHeldFor("cmd-2", "48", 59000);
}

// The status request is five bytes, so a limit of 4 cuts it. sum_check spoils a digit of the sum,
// data_spoiled a digit of the value; truncated has 20 bytes of 25 and gets the same code as these
// two. cmd-39 gives its command as the letter r where 52 is needed, so no request can be built.
// The signal's name is part of the sum check's log text.
INSTANTIATE_TEST_SUITE_P(
    Codes, SdaIiFailures,
    ::testing::Values(
        FailureCase{"silent", "cmd-1", "", -1, kNothingReceived, 485, kNoData},
        FailureCase{"silent_function", "cmd-37", "", -1, kNothingReceived, 485, kNoData},
        FailureCase{"short_write", "cmd-1", Status(), 4, kWriteIncomplete9, 0, ""},
        FailureCase{"sum_check", "cmd-1", WithByte(Status(), 23, 'X'), -1, kSumBadAlt, 472,
                    "ResponseReadStatus::请求cmd-1校验码校验出错"},
        FailureCase{"data_spoiled", "cmd-37", WithByte(Function(), 7, '9'), -1, kSumBadAlt, 472,
                    "ResponseReadStatus::请求cmd-37校验码校验出错"},
        FailureCase{"truncated", "cmd-1", Status().substr(0, 20), -1, kSumBadAlt, 472,
                    "ResponseReadStatus::请求cmd-1校验码校验出错"},
        FailureCase{"unknown_letter_code", "cmd-39", Function(), -1, kNoInstance, 461,
                    "nReceiveLen = 0 "}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(SdaIi, ASectionWithoutAReadCommandSendsNothing) {
    Rig rig;
    LogCaptureScope log;
    EXPECT_EQ(-1, rig.Read("cmd-10")) << "4D while the address has no answer";
    EXPECT_EQ(0u, rig.Sent());
    EXPECT_EQ(0, rig.port->reads);
    const auto lines = Driverlines(log);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(461, lines[0].line);
    EXPECT_EQ("nReceiveLen = 0 ", lines[0].text);
    // Once an answer is held, the same section decodes from it.
    rig.port->answers.push_back(Status());
    ASSERT_EQ(0, rig.Read("cmd-1"));
    // With an answer held no request is needed, so the unusable 4D no longer matters.
    EXPECT_EQ(0, rig.Read("cmd-10"));
}

TEST(SdaIi, NoOpenPortWithThatNumber) {
    Rig rig;
    EXPECT_EQ(-1, rig.Read("cmd-1", 1, 4));
    EXPECT_EQ(-1, rig.Set("cmd-49", 1, 4));
    EXPECT_EQ(0u, rig.Sent());
}

TEST(SdaIi, AnRAnswerHeldForAnLSignalIsPaddedWithNul) {
    // cmd-11 is an L signal whose section asks for R: 13 bytes, the rest NUL.
    Rig rig;
    rig.port->answers.push_back(Function("00C3"));
    EXPECT_EQ(0, rig.Read("cmd-11"));
    // The slot is chosen by the signal's group and not by the letter of the request, so this R
    // answer lands in the L group. The zeros matter because other L signals decode from the same
    // slot, at positions the 13 bytes do not reach.
    const char* held = rig.driver.CacheForTesting().Answer(CSda_ii::kStatusGroup, 0);
    EXPECT_EQ(0, std::memcmp(held, Function("00C3").data(), 13));
    for (int i = 13; i < 25; ++i) EXPECT_EQ('\0', held[i]) << i;
}

TEST(SdaIi, FreshnessLimitIsSixtySeconds) {
    Rig rig;
    rig.port->answers.push_back(Status());
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.clock.Advance(60000);
    EXPECT_EQ(0, rig.Read("cmd-2")) << "exactly the limit keeps the flag";
    rig.clock.Advance(1);
    EXPECT_EQ(-1, rig.Read("cmd-2"));
    EXPECT_EQ(-1, rig.Read("cmd-43")) << "stale refuses every signal of the address";
    rig.port->answers.push_back(Status());
    EXPECT_EQ(0, rig.Read("cmd-1")) << "a new poll makes it fresh again";
    EXPECT_EQ(0, rig.Read("cmd-2"));
}

TEST(SdaIi, BitRangesStayInsideTheValueBuffer) {
    Rig rig;
    rig.port->answers.push_back(Status());
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(0, rig.Read("cmd-7"));  // startbit 0, endbit 1000
    const std::string text = rig.Value();
    // 79 characters and the terminating zero make 80 bytes. Of the 1000 bits asked for, the first
    // 8 come from A5, lowest first, and the other 71 are zeros.
    EXPECT_EQ(79u, text.size());
    EXPECT_EQ("10100101", text.substr(0, 8));
    EXPECT_EQ(std::string(71, '0'), text.substr(8)) << "bits the byte does not have read 0";
    for (int i = VARNEX_VALUE_MAX; i < static_cast<int>(sizeof rig.value); ++i)
        ASSERT_EQ('#', rig.value[i]) << i;
}

TEST(SdaIi, SecondExchangeWhileTheFirstHoldsThePortIsBusy) {
    Rig rig;
    rig.port->answers.push_back(Status());
    varnex::test::ExpectSecondExchangeBusy(rig, "cmd-1", "cmd-37", "cmd-49", kPortBusy);
    // A read served from the held answer needs no port.
    int cached = -99;
    rig.port->answers.push_back(Status());
    // cmd-2 is read while cmd-1 is still waiting for its new answer, so it is served from the
    // answer of an earlier exchange, and the guard that is held does not stop it.
    rig.port->duringRead = [&] { cached = rig.Read("cmd-2"); };
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(0, cached);
}

TEST(SdaIi, SetsSendTheirLetterAndCountAnyReply) {
    struct Case {
        const char* signal;
        int address;
        std::string request;
        // The content of a reply is not checked: one is a full frame, one a lone "?", one longer
        // than the six bytes read, and each counts as success.
        std::string reply;
    } cases[] = {
        {"cmd-50", 2, Bytes({0x02, 0x46, 0x30, 0x32, 0x03}), "\x02" "F02\x06\x03"},
        {"cmd-49", 1, Bytes({0x02, 0x4F, 0x30, 0x31, 0x03}), "?"},
        {"cmd-49", 20, Bytes({0x02, 0x4F, 0x31, 0x34, 0x03}), "123456789"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.port->answers.push_back(c.reply);
        EXPECT_EQ(0, rig.Set(c.signal, c.address)) << c.signal;
        ASSERT_EQ(1u, rig.Sent());
        EXPECT_EQ(c.request, rig.port->requests[0]);
        EXPECT_EQ(6, rig.port->readLengths[0]) << "a reply of up to six bytes";
        EXPECT_EQ(AnswerRule::kQuietGap, rig.port->rules[0].kind);
        EXPECT_FALSE(rig.driver.PortBusyForTesting());
    }
}

TEST(SdaIi, SetFailuresAndSignalsWithoutASet) {
    struct Case {
        const char* name;
        const char* signal;
        std::string reply;
        int writeLimit;
        int code;
        // In the silent case the whole request went out, so an error code does not mean that the
        // command was not sent. A set for a signal that has none returns kOk with no traffic.
        size_t sent;
    } cases[] = {
        {"silent", "cmd-49", "", -1, kNothingReceived, 1},
        {"short_write", "cmd-50", "ok", 2, kWriteIncomplete9, 1},
        {"not_a_set_signal", "cmd-1", "ok", -1, kOk, 0},
        {"outside_the_table", "cmd-43", "ok", -1, kOk, 0},
        // cmd-51 names the O code but is no set signal.
        {"set_code_on_another_signal", "cmd-51", "ok", -1, kOk, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.port->answers.push_back(c.reply);
        rig.port->writeLimit = c.writeLimit;
        EXPECT_EQ(c.code, rig.Set(c.signal)) << c.name;
        EXPECT_EQ(c.sent, rig.Sent()) << c.name;
        EXPECT_FALSE(rig.driver.PortBusyForTesting()) << c.name;
    }
}

TEST(SdaIi, ASetWhoseSectionNamesNoLetterSendsNothing) {
    Rig rig;
    for (const char* table : {"[cmd-49]\nSendCmd=4C\n", "[cmd-49]\nSendCmd=\n", "[cmd-50]\nSendCmd=4f\n"}) {
        // The file is replaced under a driver that already exists, so -1 shows that the set goes
        // by the new content: the rig's first table would have let both signals send. A missing
        // section, an empty SendCmd, a read code and a lower-case 4f are all refused.
        rig.dir.Write("config/sda_ii.ini", table);
        EXPECT_EQ(-1, rig.Set("cmd-49")) << table;
        EXPECT_EQ(-1, rig.Set("cmd-50")) << table;
    }
    EXPECT_EQ(0u, rig.Sent()) << "no frame with a zero byte for its letter";
    EXPECT_FALSE(rig.driver.PortBusyForTesting());
}

TEST(SdaIi, ASuccessfulSetKeepsTheHeldAnswerFresh) {
    Rig rig;
    rig.port->answers.push_back(Status());
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.clock.Advance(50000);
    rig.port->answers.push_back("ok");
    ASSERT_EQ(0, rig.Set("cmd-49"));
    // The poll is now 100000 ms old, but the set at 50000 renewed the stamp, so the age counts as
    // 50000. The value is still the one from the poll, older than the 60 seconds it would last
    // without the set.
    rig.clock.Advance(50000);
    EXPECT_EQ(0, rig.Read("cmd-2")) << "100 s after the poll, 50 s after the set";
    EXPECT_EQ("48", rig.Value());
    // A failed set does not.
    rig.clock.Advance(9000);
    EXPECT_EQ(kNothingReceived, rig.Set("cmd-50"));
    // 9000 and 1001 on top of the 50000 make 60001 since the good set. Had the failed set renewed
    // the stamp, the age would be 1001 and the read would succeed.
    rig.clock.Advance(1001);
    EXPECT_EQ(-1, rig.Read("cmd-2"));
}

TEST(SdaIi, OpeningThePortIsLogged) {
    varnex::test::TempDir folder;
    varnex::test::Pty device;
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(device.LinkAs(folder.path(), 5));
    // This has to be set before a port is opened: the folder holds a link for port 5 to the
    // pseudo-terminal and none for port 6.
    setenv("VARNEX_COM_DIR", folder.path().c_str(), 1);
    {
        LogCaptureScope log;
        CSda_ii driver{InitArgs{}};
        EXPECT_EQ(1, driver.OpenPort(5, 0, 9600, 8, 0, 0, 0));
        EXPECT_EQ(1, driver.OpenPort(5, 0, 9600, 8, 0, 0, 0)) << "already open";
        EXPECT_EQ(0, driver.OpenPort(6, 0, 9600, 8, 0, 0, 0)) << "no such port";
        const auto lines = Driverlines(log);
        ASSERT_EQ(4u, lines.size());
        // Each call logs 57 first, even for a port that is already open; the failed one adds 62,
        // so three calls give four records.
        const std::pair<int, const char*> expected[] = {
            {57, "AirSdaOpenComm"}, {57, "AirSdaOpenComm"}, {57, "AirSdaOpenComm"}, {62, "OpenCommFaile"}};
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(expected[i].first, lines[i].line) << i;
            EXPECT_EQ(expected[i].second, lines[i].text) << i;
            EXPECT_EQ("root", lines[i].category);
        }
    }
    {
        // The device manager opens this type through the logging open.
        LogCaptureScope log;
        CDeviceManager manager;
        InitArgs args{folder.path().c_str(), "sda_ii.ini", 6, 0, 9600, 8, 0, 0, 0};
        EXPECT_EQ(0, manager.Init(args));
        const auto lines = Driverlines(log);
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ("OpenCommFaile", lines[1].text);
    }
    // The variable belongs to the whole process, so later tests would otherwise inherit this
    // folder.
    unsetenv("VARNEX_COM_DIR");
}

}  // namespace
