// The binary-bus air-conditioner driver against a fake port and the manual
// clock: its requests, decodings, codes, hex dump and set exchanges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/EmersonFrame.h"
#include "comm/ReturnCodes.h"
#include "drivers/Emerson_CM.h"
#include "support/FakePort.h"
#include "support/LogCapture.h"
#include "support/TextDriverRig.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "varnex/varnex.h"

using namespace varnex;
using varnex::test::CapturedRecord;
using varnex::test::FakePort;
using varnex::test::LogCaptureScope;
using varnex::test::ManualClock;

namespace {

// Function is written in decimal here: 32 is the 0x20 and 33 the 0x21 of the answers below. Index
// counts from the answer's first byte, so Index=4 names the run-state byte of Typical and Index=24
// its "AB". Some sections reach past what an answer holds (Index=500, nLen=200, endbit=1000, bit 9
// of a byte), and the decoding tests depend on those odd values.
const char kTable[] =
    "[cmd-4]\nSendCmd=5\nFunction=32\nLBCount=3\nIndex=3\nnLen=1\n"
    "[cmd-5]\nSendCmd=5\nFunction=32\nLBCount=3\nIndex=3\nnLen=1\n"
    "[cmd-6]\nSendCmd=5\nFunction=32\nLBCount=3\nIndex=4\nnLen=1\nstartbit=0\nendbit=0\n"
    "[cmd-8]\nSendCmd=5\nFunction=32\nLBCount=3\nIndex=4\nnLen=1\nstartbit=0\nendbit=3\n"
    "[cmd-9]\nSendCmd=5\nFunction=32\nLBCount=3\nIndex=4\nnLen=1\nstartbit=7\nendbit=7\n"
    "[cmd-10]\nSendCmd=5\nFunction=32\nIndex=4\nnLen=1\nstartbit=9\nendbit=9\n"
    "[cmd-11]\nSendCmd=5\nFunction=32\nIndex=4\nnLen=1\nstartbit=6\nendbit=11\n"
    "[cmd-12]\nSendCmd=5\nFunction=32\nIndex=24\nnLen=2\nstartbit=3\nendbit=1\n"
    "[cmd-13]\nSendCmd=5\nFunction=32\nIndex=4\nnLen=1\nstartbit=0\nendbit=1000\n"
    "[cmd-14]\nSendCmd=5\nFunction=32\nIndex=4\nnLen=0\nstartbit=0\nendbit=8\n"
    "[cmd-16]\nSendCmd=5\nFunction=32\nIndex=500\nnLen=4\nstartbit=0\nendbit=8\n"
    "[cmd-20]\nSendCmd=5\nFunction=32\nIndex=26\nnLen=200\nstartbit=0\nendbit=8\n"
    "[cmd-22]\nSendCmd=5\nFunction=32\nIndex=5\nnLen=2\n"
    "[cmd-23]\nSendCmd=5\nFunction=32\nIndex=7\nnLen=2\n"
    "[cmd-7]\nSendCmd=5\nFunction=32\nIndex=3\nnLen=1\n"
    "[cmd-30]\nSendCmd=5\nFunction=33\nLBCount=3\nIndex=3\nnLen=1\nstartbit=0\nendbit=0\n"
    "[cmd-40]\nSendCmd=17\nFunction=1\n"
    "[cmd-41]\nSendCmd=0\nFunction=2\nLBCount=9\n"
    "[cmd-42]\nFunction=3\n";

// Builds the text byte by byte because frames contain 0x00, at which a string made from a plain
// literal would end.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// A data answer of `function` with the given bytes from offset 3, closed by its sum.
std::string DataAnswer(const std::string& from3, int address = 1, bool goodSum = true, int function = 0x20) {
    // Bytes that a caller does not give stay zero, and the sum counts them as such.
    std::string answer(29, '\0');
    answer[0] = static_cast<char>(EmersonAddressByte(address));
    answer[1] = 0x05;
    answer[2] = static_cast<char>(function);
    answer.replace(3, from3.size(), from3);
    // A from3 longer than 26 bytes makes the replace above grow the string; this cuts it back to
    // the 29 bytes of an answer.
    answer.resize(29);
    // Taken after the address, function and fields are in place, over bytes 0 to 27; byte 28 holds
    // the sum itself.
    unsigned char sum = EmersonSum(reinterpret_cast<const unsigned char*>(answer.data()), 28);
    answer[28] = static_cast<char>(goodSum ? sum : sum + 1);
    return answer;
}

// Settings 0x5A, run states 0xA5, return air 0x02 0x35, humidity 0x04 0x85;
// "AB" at 24 for a reversed bit range.
std::string Typical(int address = 1) {
    std::string from3 = Bytes({0x5A, 0xA5, 0x02, 0x35, 0x04, 0x85});
    // from3 starts at offset 3, so padding it to 21 bytes puts "AB" at 24 and 25 of the answer,
    // where cmd-12 reads.
    from3.resize(21, '\0');
    from3 += "AB";
    return DataAnswer(from3, address);
}

// The answer to a control request: the unit's address byte, then 0x06. It carries no function and
// no sum.
std::string Ack(int address = 1) { return Bytes({EmersonAddressByte(address), 0x06}); }

// Each test, and each case in the table-driven loops, builds its own Rig, so stamps, held answers
// and the recorded requests start afresh and index 0 is that case's first request.
struct Rig : varnex::test::TextDriverRig<CEmerson_CM> {
    Rig() : TextDriverRig("emerson_cm.ini", kTable) {}
};

// The last byte is the low 8 bits of the sum of the four before it: 0xF0 + 0x05 + 0x03 + 0x20 =
// 0x118, sent as 0x18. The address byte does not run on evenly: 1 gives 0xF0 and 16 gives 0xFF,
// but 17 gives 0xE0 and 20 gives 0xE3.
TEST(EmersonFrame, Requests) {
    struct Case {
        int address, type, lbCount, function;
        std::string bytes;
    } cases[] = {
        {1, 0x05, 3, 0x20, Bytes({0xF0, 0x05, 0x03, 0x20, 0x18})},
        {17, 0x05, 3, 0x20, Bytes({0xE0, 0x05, 0x03, 0x20, 0x08})},
        {20, 0x11, 0, 0x02, Bytes({0xE3, 0x11, 0x00, 0x02, 0xF6})},
        {2, 0x05, 0x103, 0x1FF, Bytes({0xF1, 0x05, 0x03, 0xFF, 0xF8})},  // low 8 bits
        {16, 0x11, 0, 0, Bytes({0xFF, 0x11, 0x00, 0x00, 0x10})},
    };
    for (const Case& c : cases) {
        unsigned char out[5];
        BuildEmersonRequest(c.address, static_cast<unsigned char>(c.type), c.lbCount, c.function, out);
        // The length is passed because a request can hold zero bytes, as the one for address 16
        // does.
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(out), 5)) << c.address;
    }
}

// One settings byte carries both values: the high four bits plus 17 are the temperature, the low
// four times 2 plus 42 the humidity. 0x5A tells the halves apart, since swapping them would give
// 27 and 52 instead of 22 and 62.
TEST(EmersonFrame, Decodings) {
    EXPECT_EQ(22, EmersonTemperatureSetting(0x5A));
    EXPECT_EQ(62, EmersonHumiditySetting(0x5A));
    EXPECT_EQ(17, EmersonTemperatureSetting(0x00));
    EXPECT_EQ(32, EmersonTemperatureSetting(0xFF));
    EXPECT_EQ(72, EmersonHumiditySetting(0xFF));
    // The first byte is written without a leading zero. The second gets one up to 0x09 but not
    // from 0x0A on, so 0x12 0x0B reads "12b" while 0x20 0x07 reads "2007".
    struct Case {
        int first, second;
        const char* text;
    } cases[] = {{0x20, 0x07, "2007"}, {0x01, 0x15, "115"}, {0x12, 0x0B, "12b"},
                 {0x00, 0x00, "000"},  {0xFF, 0xFF, "ffff"}, {0xAB, 0x09, "ab09"},
                 {0xAB, 0x0A, "aba"},  {0x02, 0x35, "235"}};
    for (const Case& c : cases) {
        char out[8];
        // With no zero in the buffer beforehand, the comparison can pass only if the function
        // writes its own terminator.
        std::memset(out, '#', sizeof out);
        EmersonHexPair(static_cast<unsigned char>(c.first), static_cast<unsigned char>(c.second), out, 8);
        EXPECT_STREQ(c.text, out) << c.first << " " << c.second;
    }
    // Room for two characters and the terminator: "ffff" is cut to "ff" rather than written past
    // the end.
    char small[3];
    EmersonHexPair(0xFF, 0xFF, small, 3);
    EXPECT_STREQ("ff", small);
}

TEST(EmersonFrame, AnswerSum) {
    const std::string good = Typical();
    EXPECT_TRUE(EmersonAnswerOk(reinterpret_cast<const unsigned char*>(good.data())));
    std::string bad = good;
    // Byte 10 is one of the zero padding bytes, so this shows that the sum covers bytes no field
    // of Typical uses.
    bad[10] ^= 0x40;
    EXPECT_FALSE(EmersonAnswerOk(reinterpret_cast<const unsigned char*>(bad.data())));
    EXPECT_FALSE(EmersonAnswerOk(nullptr));
}

// In these sections SendCmd=5 makes a data request, and 17, 0 or an absent SendCmd all send 0x11.
// The kind of request also fixes how the answer is awaited: 29 bytes for data, 2 for a control
// request, whose read length is nevertheless 30.
TEST(EmersonCm, RequestsOfEachSection) {
    struct Case {
        const char* signal;
        int address;
        std::string request;
        std::string answer;
        AnswerRule::Kind rule;
        int ruleValue;
        int cap;
    } cases[] = {
        {"cmd-4", 1, Bytes({0xF0, 0x05, 0x03, 0x20, 0x18}), Typical(), AnswerRule::kExactLength, 29, 29},
        {"cmd-4", 17, Bytes({0xE0, 0x05, 0x03, 0x20, 0x08}), Typical(17), AnswerRule::kExactLength, 29, 29},
        {"cmd-40", 1, Bytes({0xF0, 0x11, 0x00, 0x01, 0x02}), Ack(), AnswerRule::kExactLength, 2, 30},
        {"cmd-41", 20, Bytes({0xE3, 0x11, 0x09, 0x02, 0xFF}), Ack(20), AnswerRule::kExactLength, 2, 30},
        // No SendCmd at all: a control request as well.
        {"cmd-42", 2, Bytes({0xF1, 0x11, 0x00, 0x03, 0x05}), Ack(2), AnswerRule::kExactLength, 2, 30},
        // No section: a control request with zero bytes, sent whole.
        {"cmd-99", 1, Bytes({0xF0, 0x11, 0x00, 0x00, 0x01}), Ack(), AnswerRule::kExactLength, 2, 30},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.port->answers.push_back(c.answer);
        EXPECT_EQ(0, rig.Read(c.signal, c.address)) << c.signal;
        ASSERT_EQ(1u, rig.Sent()) << c.signal;
        EXPECT_EQ(c.request, rig.port->requests[0]) << c.signal;
        EXPECT_EQ(c.rule, rig.port->rules[0].kind) << c.signal;
        EXPECT_EQ(c.ruleValue, rig.port->rules[0].value) << c.signal;
        EXPECT_EQ(c.cap, rig.port->readLengths[0]) << c.signal;
    }
}

// cmd-4 and cmd-5 share one request and the clock stands still, yet each read sends again: the
// held answer is never used in place of an exchange.
TEST(EmersonCm, EveryReadTalksToTheUnit) {
    Rig rig;
    for (int i = 0; i < 3; ++i) rig.port->answers.push_back(Typical());
    EXPECT_EQ(0, rig.Read("cmd-4"));
    EXPECT_EQ(0, rig.Read("cmd-5"));
    EXPECT_EQ(0, rig.Read("cmd-4"));
    EXPECT_EQ(3u, rig.Sent());
}

// A bit range leaves out its endbit, so 0 to 3 gives three characters, but equal startbit and
// endbit give that one bit. Characters run from the lowest bit up: 0xA5 has bit 6 clear and bit 7
// set, hence "01" at the start of cmd-11. Fields of two bytes without bits go through the hex
// pair, 0x04 0x85 giving "485".
TEST(EmersonCm, DecodesTheFieldsFirstByte) {
    struct Case {
        const char* signal;
        const char* value;
    } cases[] = {
        {"cmd-4", "22"},          // 0x5A: 5 + 17
        {"cmd-5", "62"},          // 0x5A: 10 * 2 + 42
        {"cmd-6", "1"},           // run states 0xA5, bit 0
        {"cmd-8", "101"},         // bits 0, 1, 2
        {"cmd-9", "1"},           // bit 7
        {"cmd-10", "0"},          // bit 9: the byte has no such bit
        {"cmd-11", "01000"},      // bits 6, 7, then 8 to 10 read 0
        {"cmd-14", "00000000"},   // nothing copied: the byte reads 0
        {"cmd-16", "00000000"},   // past the held answer: 0
        {"cmd-22", "235"},        // 0x02 0x35
        {"cmd-23", "485"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.port->answers.push_back(Typical());
        EXPECT_EQ(0, rig.Read(c.signal)) << c.signal;
        EXPECT_EQ(c.value, rig.Value()) << c.signal;
    }
}

// With startbit above endbit there are no bits to write, so the raw bytes copied from the answer
// remain in the caller's buffer.
TEST(EmersonCm, AReversedBitRangeLeavesTheCopiedField) {
    Rig rig;
    rig.port->answers.push_back(Typical());
    EXPECT_EQ(0, rig.Read("cmd-12"));  // two bytes from 24, startbit 3, endbit 1
    // Compared by length, since the value has no terminator and cannot be read as a string.
    EXPECT_EQ(0, std::memcmp(rig.value, "AB", 2));
    EXPECT_EQ('#', rig.value[2]) << "the copy adds no terminator";
}

// The stamp and the held answer are kept apart: a good data answer renews the first even when its
// signal is not one that stores the second.
TEST(EmersonCm, SignalsThatDecodeNothingLeaveTheValueAndTheHeldAnswer) {
    Rig rig;
    rig.port->answers.push_back(Typical());
    ASSERT_EQ(0, rig.Read("cmd-4"));
    // Copied out now, so that the later comparison is with the bytes as they were before cmd-7's
    // exchange.
    const std::string held(rig.driver.CacheForTesting().Answer(0, 0), 29);
    rig.clock.Advance(50000);
    // cmd-7 sends a data request but is not one of the stored signals.
    rig.port->answers.push_back(DataAnswer(Bytes({0x11, 0x22})));
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-7"));
    EXPECT_EQ('#', rig.value[0]);
    EXPECT_EQ(held, std::string(rig.driver.CacheForTesting().Answer(0, 0), 29));
    // ... yet its good answer refreshed the address's stamp.
    rig.clock.Advance(50000);
    // 100000 has passed since cmd-4 but only 50000 since cmd-7. With a limit of 60000, the 0 below
    // is possible only if cmd-7 moved the stamp.
    rig.port->answers.push_back(Ack());
    EXPECT_EQ(0, rig.Read("cmd-40"));
}

// A control read returns the address's freshness, not the outcome of its own exchange: 0 up to
// 60000 after the last good data answer, -1 beyond it, although the unit acknowledged each time.
TEST(EmersonCm, ControlExchangesDoNotRefreshTheAddress) {
    Rig rig;
    rig.port->answers.push_back(Ack());
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-40")) << "never polled: the flag is still 1";
    EXPECT_EQ('#', rig.value[0]);
    rig.port->answers.push_back(Typical());
    ASSERT_EQ(0, rig.Read("cmd-4"));
    rig.clock.Advance(60000);
    rig.port->answers.push_back(Ack());
    EXPECT_EQ(0, rig.Read("cmd-40")) << "exactly the limit keeps the flag";
    // The acknowledged exchange at exactly 60000 did not move the stamp; had it done so, one more
    // tick would not make the address stale.
    rig.clock.Advance(1);
    rig.port->answers.push_back(Ack());
    EXPECT_EQ(-1, rig.Read("cmd-40"));
    EXPECT_EQ(3u + 1u, rig.Sent()) << "the stale read still talked to the unit";
    rig.port->answers.push_back(Typical());
    EXPECT_EQ(0, rig.Read("cmd-5")) << "a good data answer makes the address fresh again";
    EXPECT_EQ("62", rig.Value());
}

// The second index of Answer is the address less one, so address 20 lies in slot 19. Settings
// bytes 0x00 and 0xF0 decode to 17 and 32, which shows at once whose answer was read.
TEST(EmersonCm, AddressesKeepTheirOwnSlots) {
    Rig rig;
    rig.port->answers.push_back(DataAnswer(Bytes({0x00}), 1));
    rig.port->answers.push_back(DataAnswer(Bytes({0xF0}), 20));
    ASSERT_EQ(0, rig.Read("cmd-4", 1));
    EXPECT_EQ("17", rig.Value());
    ASSERT_EQ(0, rig.Read("cmd-4", 20));
    EXPECT_EQ("32", rig.Value());
    EXPECT_EQ(0, static_cast<unsigned char>(rig.driver.CacheForTesting().Answer(0, 0)[3]));
    EXPECT_EQ(0xF0, static_cast<unsigned char>(rig.driver.CacheForTesting().Answer(0, 19)[3]));
}

// A data answer of another unit, or of another function, that reaches the
// line in this read's window (it came too late for its own exchange) is not
// this read's answer: it is skipped and the answer behind it taken, or the
// read gives a code; it never decodes as this unit's.
TEST(EmersonCm, AnAnswerOfAnotherUnitOrFunctionIsNotTaken) {
    // The return air differs between the frames (215, 243, and 307 at the same place in the alarm
    // answer), so a wrongly taken frame shows up as a wrong value and not as a chance match.
    const std::string unit1 = DataAnswer(Bytes({0x5A, 0xA5, 0x02, 0x15}), 1);
    const std::string unit2 = DataAnswer(Bytes({0x5A, 0xA5, 0x02, 0x43}), 2);
    const std::string alarms1 = DataAnswer(Bytes({0x01, 0x00, 0x03, 0x07}), 1, true, 0x21);
    // Byte 3 is 0x00 here and 0x01 in the alarm answer: cmd-30 reads bit 0 of that byte and would
    // give "0" if it took this frame.
    const std::string operating1 = DataAnswer(Bytes({0x00, 0xA5, 0x02, 0x43}), 1);
    struct Case {
        const char* what;
        const char* signal;
        int address;
        std::string line;
        std::string read;  // the value, or "#code"
    };
    // Two answers on the line are 58 bytes back to back, so the driver has to find the second one
    // behind the first, not just reject what came first.
    const Case cases[] = {
        {"unit 1's late answer before unit 2's", "cmd-22", 2, unit1 + unit2, "243"},
        {"unit 1's late answer and no other", "cmd-22", 2, unit1, "#" + std::to_string(kNothingReceived)},
        {"an alarm answer before the operating one", "cmd-22", 1, alarms1 + operating1, "243"},
        {"an operating answer before the alarm one", "cmd-30", 1, operating1 + alarms1, "1"},
        {"the unit's own answer", "cmd-22", 2, unit2, "243"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.port->onTheLine = true;
        rig.port->answers.push_back(c.line);
        EXPECT_EQ(c.read, rig.ReadText(c.signal, c.address));
        if (c.read[0] == '#') {
            // A stored answer would begin with its address byte, 0xF1 for unit 2, so a zero here
            // means the slot was never written.
            EXPECT_EQ('\0', rig.driver.CacheForTesting().Answer(0, c.address - 1)[0]) << "nothing is stored";
        }
    }
}

// 0 and 21 are the nearest values outside the range; with slots counted from address less one they
// would index -1 and 20.
TEST(EmersonCm, AddressesOutsideOneToTwentyAreRefusedWithoutTraffic) {
    Rig rig;
    varnex::test::ExpectRefusedAt(rig, {0, -1, 21, 256, 1 << 30}, {"cmd-4", "cmd-40"}, {"cmd-40", "cmd-4"});
}

// Port 4 is not open in the rig. This is also one of the few ways a set returns -1; a failed
// exchange still gives 0.
TEST(EmersonCm, NoOpenPortWithThatNumber) {
    Rig rig;
    EXPECT_EQ(-1, rig.Read("cmd-4", 1, 4));
    EXPECT_EQ(-1, rig.Set("cmd-40", 1, 4));
    EXPECT_EQ(0u, rig.Sent());
}

struct FailureCase {
    const char* name;
    const char* signal;
    std::string answer;  // empty: silence
    // How many of the request's 5 bytes the port accepts; -1 sets no limit.
    int writeLimit;
    int code;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class EmersonCmFailures : public ::testing::TestWithParam<FailureCase> {};

// A good read at time 0 gives the driver an answer and a stamp to lose. The failing read follows
// at 1000, and both must come through it unchanged, whatever the code.
TEST_P(EmersonCmFailures, CodeAndTheHeldAnswerKept) {
    const FailureCase& c = GetParam();
    Rig rig;
    rig.port->answers.push_back(Typical());
    ASSERT_EQ(0, rig.Read("cmd-4"));
    // Longer than the 29 bytes of an answer, so that a write behind the answer in the slot is
    // noticed too.
    const std::string held(rig.driver.CacheForTesting().Answer(0, 0), 80);
    rig.clock.Advance(1000);
    // Opened after the good read, so the records counted below come from the failing one.
    LogCaptureScope log;
    EXPECT_EQ(c.code, rig.ReadMeeting(c.signal, c.answer, c.writeLimit));
    EXPECT_EQ('#', rig.value[0]) << "a failed read leaves the buffer alone";
    EXPECT_FALSE(rig.driver.PortBusyForTesting());
    EXPECT_EQ(held, std::string(rig.driver.CacheForTesting().Answer(0, 0), 80));
    // The sum dump is this driver's only log record.
    const auto records = log.Records();
    if (c.code == kSumBadAlt) {
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ("root", records[0].category);
    } else {
        EXPECT_TRUE(records.empty());
    }
    // The stamp of the last good data answer is kept.
    rig.port->answers.clear();
    // 1000 + 59000 is exactly 60000 since the good answer, still fresh; one tick more is stale.
    // Had the failed read renewed the stamp at 1000, the last read would still return 0.
    rig.clock.Advance(59000);
    rig.port->answers.push_back(Ack());
    EXPECT_EQ(0, rig.Read("cmd-40"));
    rig.clock.Advance(1);
    rig.port->answers.push_back(Ack());
    EXPECT_EQ(-1, rig.Read("cmd-40"));
}

// Flips the lowest bit of one byte. At 28 that damages the sum itself, at 5 a return-air byte
// under an intact sum; both must be refused alike.
std::string Spoiled(std::string answer, size_t at) {
    answer[at] = static_cast<char>(answer[at] ^ 0x01);
    return answer;
}

// The same fault has different codes by kind of request: a short write is kWriteIncomplete7 for
// data and kWriteIncomplete for control. A truncated data answer counts as a wrong sum. For
// control, 0x06 is accepted only as the second byte, so 0x06 0x00 fails like a refusal or a lone
// address byte.
INSTANTIATE_TEST_SUITE_P(
    Codes, EmersonCmFailures,
    ::testing::Values(
        FailureCase{"data_silent", "cmd-4", "", -1, kNothingReceived},
        FailureCase{"data_short_write", "cmd-4", Typical(), 4, kWriteIncomplete7},
        FailureCase{"data_sum", "cmd-4", Spoiled(Typical(), 28), -1, kSumBadAlt},
        FailureCase{"data_spoiled", "cmd-22", Spoiled(Typical(), 5), -1, kSumBadAlt},
        FailureCase{"data_truncated", "cmd-5", Typical().substr(0, 20), -1, kSumBadAlt},
        FailureCase{"control_silent", "cmd-40", "", -1, kNothingReceived},
        FailureCase{"control_short_write", "cmd-40", Ack(), 0, kWriteIncomplete},
        FailureCase{"control_nak", "cmd-40", Bytes({0xF0, 0x15}), -1, kWriteIncomplete9},
        FailureCase{"control_one_byte", "cmd-41", Bytes({0xF0}), -1, kWriteIncomplete9},
        FailureCase{"control_ack_first", "cmd-41", Bytes({0x06, 0x00}), -1, kWriteIncomplete9}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(EmersonCm, AWrongSumIsDumpedAsTwentyNineBytes) {
    Rig rig;
    LogCaptureScope log;
    const std::string bad = Spoiled(Typical(), 28);
    rig.port->answers.push_back(bad);
    EXPECT_EQ(kSumBadAlt, rig.Read("cmd-4"));
    const auto records = log.Records();
    ASSERT_EQ(1u, records.size());
    std::string hex;
    for (size_t i = 0; i < bad.size(); ++i) {
        char byte[4];
        // The buffer holds a space, two digits and the terminator. The cast to unsigned char keeps
        // bytes such as 0xF0 from being sign-extended and printed as eight digits.
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", static_cast<unsigned char>(bad[i]));
        hex += byte;
    }
    EXPECT_EQ(hex, records[0].text);
    // A short answer is dumped with its missing bytes as zeros, still 29 of them.
    rig.port->answers.push_back(Typical().substr(0, 3));
    // The three bytes that arrive are F0 05 20; the other 26 must read as zeros and not as remains
    // of the previous answer.
    EXPECT_EQ(kSumBadAlt, rig.Read("cmd-4"));
    ASSERT_EQ(2u, log.Records().size());
    std::string shortDump = "F0 05 20";
    for (int i = 3; i < 29; ++i) shortDump += " 00";
    EXPECT_EQ(shortDump, log.Records()[1].text);
    // Nothing was stored.
    EXPECT_EQ('\0', rig.driver.CacheForTesting().Answer(0, 0)[0]);
}

TEST(EmersonCm, BitRangesStayInsideTheValueBuffer) {
    Rig rig;
    rig.port->answers.push_back(Typical());
    // A thousand bits are asked for, but the text stops at 79 characters to leave the 80th byte
    // for the terminator. The first eight are 0xA5; bits past the byte read 0.
    EXPECT_EQ(0, rig.Read("cmd-13"));  // startbit 0, endbit 1000
    const std::string text = rig.Value();
    ASSERT_EQ(79u, text.size());
    EXPECT_EQ("10100101", text.substr(0, 8));
    EXPECT_EQ(std::string(71, '0'), text.substr(8));
    for (int i = VARNEX_VALUE_MAX; i < static_cast<int>(sizeof rig.value); ++i)
        ASSERT_EQ('#', rig.value[i]) << i;
    // A field longer than the buffer is copied no further than its first 79
    // bytes: the 80th stays for the terminator.
    rig.Poison();
    rig.port->answers.push_back(Typical());
    // nLen is 200, but the section also has a bit range, so eight characters of bits are then
    // written over the front of the copied field.
    EXPECT_EQ(0, rig.Read("cmd-20"));
    // Starts one byte earlier than the loop above: here the terminator belongs to the short bit
    // text near the front, so byte 79 must be untouched as well.
    for (int i = VARNEX_VALUE_MAX - 1; i < static_cast<int>(sizeof rig.value); ++i)
        ASSERT_EQ('#', rig.value[i]) << i;
}

TEST(EmersonCm, ASecondExchangeWhileTheFirstHoldsThePortIsBusy) {
    Rig rig;
    rig.port->answers.push_back(Typical());
    // A set reports 0 even when the port was busy.
    varnex::test::ExpectSecondExchangeBusy(rig, "cmd-4", "cmd-5", "cmd-40", 0);
    // Left set, the flag would turn away the exchanges that come after.
    EXPECT_FALSE(rig.driver.PortBusyForTesting());
}

// A set sends what a read of the same signal would send, but drops the outcome: refusal, silence,
// a short write and a wrong sum all return 0. A caller can learn from the result only that the
// port was not open, which gives -1.
TEST(EmersonCm, SetsAreTheReadExchange) {
    struct Case {
        const char* name;
        const char* signal;
        std::string reply;
        int writeLimit;
        std::string request;
    } cases[] = {
        {"ack", "cmd-40", Ack(), -1, Bytes({0xF0, 0x11, 0x00, 0x01, 0x02})},
        {"nak", "cmd-41", Bytes({0xF0, 0x15}), -1, Bytes({0xF0, 0x11, 0x09, 0x02, 0x0C})},
        {"silent", "cmd-40", "", -1, Bytes({0xF0, 0x11, 0x00, 0x01, 0x02})},
        {"short_write", "cmd-40", Ack(), 3, Bytes({0xF0, 0x11, 0x00, 0x01, 0x02})},
        {"data", "cmd-4", Typical(), -1, Bytes({0xF0, 0x05, 0x03, 0x20, 0x18})},
        {"data_bad_sum", "cmd-4", Spoiled(Typical(), 28), -1, Bytes({0xF0, 0x05, 0x03, 0x20, 0x18})},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.port->answers.push_back(c.reply);
        rig.port->writeLimit = c.writeLimit;
        EXPECT_EQ(0, rig.Set(c.signal)) << c.name;
        ASSERT_EQ(1u, rig.Sent()) << c.name;
        EXPECT_EQ(c.request, rig.port->requests[0]) << c.name;
        EXPECT_FALSE(rig.driver.PortBusyForTesting()) << c.name;
        EXPECT_EQ(-1, rig.Set("cmd-40", 1, 5)) << "no open port with that number: " << c.name;
    }
}

// Setting a data signal runs the whole read exchange, so its good answer lands in the address's
// slot; byte 3 is the settings byte of Typical.
TEST(EmersonCm, ADataSetStoresLikeARead) {
    Rig rig;
    rig.port->answers.push_back(Typical());
    ASSERT_EQ(0, rig.Set("cmd-5"));
    EXPECT_EQ(0x5A, static_cast<unsigned char>(rig.driver.CacheForTesting().Answer(0, 0)[3]));
}

}  // namespace
