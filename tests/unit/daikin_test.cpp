// The "daikin.ini" air-conditioner driver against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/Hex.h"
#include "comm/ReturnCodes.h"
#include "drivers/Daikin.h"
#include "support/DriverRig.h"

using namespace varnex;
using varnex::test::WithChar;
using varnex::test::WithRightChecksum;

namespace {

// Index is a zero-based offset into the whole frame: '~' is at 0 and the LENGTH digits at 9 to 12,
// so INFO begins at 13. Some sections are there to be refused or to overrun. cmd-6 asks for 300
// characters, cmd-7 starts at 400, far beyond the 40 characters of a frame holding kAnalog, cmd-9
// has only the command code that its set needs, and cmd-10 is a complete section that the driver
// still does not serve.
const char kTable[] =
    "[cmd-1]\nSendCmd=43\nType=BIT\nIndex=15\nLen=2\nStaBit=0\nEndBit=5\n"
    "[cmd-2]\nSendCmd=42\nType=FLOAT\nIndex=15\nLen=8\n"
    "[cmd-3]\nSendCmd=42\nType=FLOAT\nIndex=23\nLen=8\n"
    "[cmd-4]\nSendCmd=4A\nType=WORD\nIndex=31\nLen=4\n"
    "[cmd-5]\nSendCmd=42\nType=BIT\nIndex=13\nLen=2\nStaBit=2\nEndBit=2\n"
    "[cmd-6]\nSendCmd=42\nType=UINT\nIndex=13\nLen=300\n"
    "[cmd-7]\nSendCmd=42\nType=WORD\nIndex=400\nLen=4\n"
    "[cmd-8]\nSendCmd=44\nType=BYTE\nIndex=15\nLen=2\n"
    "[cmd-9]\nSendCmd=45\n"
    "[cmd-10]\nSendCmd=42\nType=WORD\nIndex=13\nLen=4\n";

// Analog answer: byte 04 at 13, FLOAT 1.0 at 15, FLOAT 10.0 at 23, WORD 0x0102 at 31.
const std::string kAnalog = "04" "0000803F" "00002041" "0102";
const std::string kStates = "00" "15";  // bits 0-4: 1 0 1 0 1
const std::string kAlarms = "00" "1A";

// The two last arguments are the digits around the address in each frame: "20", the address, then
// "60". A test passes its own table to change a bit range or to leave a section out.
struct Rig : varnex::test::DriverRig<CDaikin> {
    explicit Rig(const std::string& table = kTable) : DriverRig(("daikin.ini"), table, "20", "60") {}
};

// Requests are compared whole, checksum included. For address 1 the characters 200160420000 add up
// to 0x24F, and 0x10000 - 0x24F is FDB1. The address is sent as two hex digits: 10 goes out as 0A,
// which raises the sum by 16 and gives FDA1.
TEST(Daikin, ReadRequestsOnTheWire) {
    struct Case {
        const char* signal;
        int address;
        const char* request;
        std::string info;
        const char* value;
    };
    const Case cases[] = {
        {"cmd-2", 1, "~200160420000FDB1\r", kAnalog, "1.000000"},
        {"cmd-2", 18, "~201260420000FDAF\r", kAnalog, "1.000000"},
        {"cmd-2", 10, "~200A60420000FDA1\r", kAnalog, "1.000000"},
        {"cmd-2", 20, "~201460420000FDAD\r", kAnalog, "1.000000"},
        {"cmd-1", 1, "~200160430000FDB0\r", kStates, "10101"},
        {"cmd-8", 1, "~200160440000FDAF\r", kAlarms, "26"},
    };
    // A new rig for each case keeps stored answers and recorded requests from one case out of the
    // next.
    for (const Case& c : cases) {
        Rig rig;
        rig.Answer(c.info, "00", c.address);
        varnex::test::ExpectWireRead(rig, c.signal, c.address, c.request, c.value, 218);
    }
}

// A signal that is not a poll signal sends its own command only while its group has no answer for
// that address. After that it decodes what is stored, even if another command fetched it: cmd-4
// has SendCmd 4A but reads from the answer to 42.
TEST(Daikin, PollDecisions) {
    struct Step {
        const char* signal;
        int address;
        const char* cid2;  // the request sent, nullptr for none
    };
    const Step steps[] = {
        {"cmd-4", 1, "4A"},   // group 2 empty: polls with its own command
        {"cmd-2", 1, "42"},   // a poll signal
        {"cmd-4", 1, nullptr},  // decodes from the answer to cmd-2
        {"cmd-3", 1, nullptr}, {"cmd-7", 1, nullptr},
        {"cmd-4", 2, "4A"},   // another address has its own slots
        {"cmd-1", 1, "43"}, {"cmd-1", 1, "43"},  // always
        {"cmd-8", 1, "44"}, {"cmd-8", 1, "44"},
        {"cmd-9", 3, nullptr},   // the set command has no answer group
        {"cmd-10", 3, nullptr},  // outside the signal table
        {"cmd-3", 3, "42"},
        {"cmd-3", 3, nullptr},
    };
    // One rig serves all steps, so their order matters: each step relies on what the earlier ones
    // stored. cmd-3 at address 3 must still poll, which shows that cmd-9 and cmd-10 before it
    // stored nothing there.
    Rig rig;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.signal) + " at " + std::to_string(s.address));
        // A step that sends no request leaves its answer queued. Without this the next poll would
        // get an answer carrying the wrong address.
        rig.port->answers.clear();
        rig.Answer(kAnalog, "00", s.address);
        // A fatal failure inside a helper only leaves the helper. This macro ends the test as
        // well, since the later steps make no sense after a wrong one.
        ASSERT_NO_FATAL_FAILURE(rig.ExpectPollStep(s.signal, s.address, s.cid2));
    }
}

TEST(Daikin, SignalsOutsideTheTableDecodeNothing) {
    Rig rig;
    rig.Answer(kAnalog);
    ASSERT_EQ(0, rig.Read("cmd-2"));
    // Names must match exactly, in case and without a leading zero. An unknown one gives 0, not an
    // error, so only the '#' left in the buffer tells that no value was written.
    for (const char* signal : {"cmd-9", "cmd-10", "cmd-0", "CMD-2", "cmd-02", ""}) {
        rig.Poison();
        EXPECT_EQ(0, rig.Read(signal)) << signal;
        EXPECT_EQ('#', rig.value[0]) << signal;
    }
    EXPECT_EQ(1u, rig.Requests());
}

using varnex::test::FailureCase;

class DaikinCodes : public ::testing::TestWithParam<FailureCase> {};

// 10.0 at 15 and 3.0 at 23, where kAnalog has 1.0 and 10.0. cmd-3 therefore tells which of the two
// answers is in the cache.
const std::string kGood = varnex::test::YdtAnswer("20", 1, "60", "00", "04" "00002041" "00004040");

TEST_P(DaikinCodes, ResultAndCache) {
    Rig rig;
    rig.Answer(kAnalog);
    ASSERT_EQ(0, rig.Read("cmd-2"));
    // After the good first read, cmd-2 polls again under the case's conditions and cmd-3 then
    // shows the cache. It must still be 10.0 from kAnalog when the poll failed and 3.0 from kGood
    // when it was accepted.
    varnex::test::ExpectCodeAndCache(rig, {"cmd-2", "cmd-3", "10.000000", "10.000000", "3.000000"}, GetParam(),
                                     varnex::test::ExpectBufferAlone<Rig>);
}

// Lowers the four checksum digits, which stand just before the closing '\r'. The frame must have
// at least those five characters, because the start index is an unsigned subtraction.
std::string LowerChecksum(std::string frame) {
    for (size_t i = frame.size() - 5; i < frame.size() - 1; ++i)
        frame[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(frame[i])));
    return frame;
}

std::string WithRtn(const char* rtn) {
    return varnex::test::YdtAnswer("20", 1, "60", rtn, "04" "00002041" "00004040");
}

// The request has 18 bytes, so a limit of 17 cuts off just its last one. Offset 9 is the first
// LENGTH digit, a checksum over the other three: it is D for kGood's 18 characters (012), and this
// driver accepts a 0 there once CHKSUM fits. RTN 01, 04 and 06 all end in the same code 9.
INSTANTIATE_TEST_SUITE_P(
    Answers, DaikinCodes,
    ::testing::Values(
        FailureCase{"silent", kNothingReceived, "", -1},
        FailureCase{"short_write", kWriteIncomplete, kGood, 17},
        FailureCase{"checksum", 8, WithChar(kGood, kGood.size() - 2, 'X'), -1},
        FailureCase{"too_short_for_a_checksum", 8, "~20\r", -1},
        FailureCase{"rtn01", 9, WithRtn("01"), -1},
        FailureCase{"rtn04", 9, WithRtn("04"), -1},
        FailureCase{"rtn06", 9, WithRtn("06"), -1},
        FailureCase{"rtn00", 0, WithRtn("00"), -1},
        FailureCase{"rtn07_accepted", 0, WithRtn("07"), -1},
        FailureCase{"rtn80_accepted", 0, WithRtn("80"), -1},
        FailureCase{"rtnE2_accepted", 0, WithRtn("E2"), -1},
        FailureCase{"lower_case_checksum", 0, LowerChecksum(kGood), -1},
        FailureCase{"length_digit_not_checked", 0, WithRightChecksum(WithChar(kGood, 9, '0')), -1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(Daikin, AnswerIsStoredAsReadUpTo218Bytes) {
    Rig rig;
    // A long answer is cut at 218 bytes: its CHKSUM is then not where the frame says.
    rig.Answer(std::string(250, '0'));
    EXPECT_EQ(8, rig.Read("cmd-2"));
    // One of exactly 218 bytes is whole.
    rig.Answer("04" "0000803F" + std::string(218 - 18 - 10, '0'));
    EXPECT_EQ(0, rig.Read("cmd-2"));
    const char* slot = rig.driver.CacheForTesting().Answer(1, 0);
    EXPECT_EQ('\r', slot[217]);
    for (int i = 218; i < CDaikin::Cache::kSize; ++i) ASSERT_EQ('\0', slot[i]) << i;
}

// An answer may be used up to and including an age of 60000. A stale group differs from an empty
// one: cmd-3 does not poll for it but returns -1 until a poll signal such as cmd-2 fetches a new
// answer.
TEST(Daikin, FreshnessIsPerAddress) {
    Rig rig;
    rig.Answer(kAnalog, "00", 3);
    ASSERT_EQ(0, rig.Read("cmd-2", 3));
    rig.clock.Advance(30000);
    rig.Answer(kAnalog, "00", 4);
    ASSERT_EQ(0, rig.Read("cmd-2", 4));
    rig.clock.Advance(30000);
    EXPECT_EQ(0, rig.Read("cmd-3", 3)) << "exactly the limit";
    rig.clock.Advance(1);
    EXPECT_EQ(-1, rig.Read("cmd-3", 3));
    EXPECT_EQ(-1, rig.Read("cmd-10", 3)) << "every signal of a stale address";
    EXPECT_EQ(0, rig.Read("cmd-3", 4));
    EXPECT_EQ("10.000000", rig.Value());
    // A poll of another group renews that group only.
    rig.Answer(kAlarms, "00", 3);
    EXPECT_EQ(0, rig.Read("cmd-8", 3));
    EXPECT_EQ(-1, rig.Read("cmd-3", 3));
    rig.Answer(kAnalog, "00", 3);
    EXPECT_EQ(0, rig.Read("cmd-2", 3));
    EXPECT_EQ(0, rig.Read("cmd-3", 3));
}

// EndBit is exclusive unless it equals StaBit: 0 to 5 gives five digits, 3 to 3 gives the one bit
// 3. Bits past the byte read as 0, so 6 to 12 of 0x80 is "010000". Output stops at 79 digits,
// leaving room for the NUL.
TEST(Daikin, BitRanges) {
    struct Case {
        const char* table;  // the cmd-1 and cmd-5 sections
        const char* signal;
        std::string info;
        std::string value;
    };
    const std::string wide = "10000000" + std::string(71, '0');  // bits 0-7, then 0s: 79 digits
    const Case cases[] = {
        {"[cmd-1]\nSendCmd=43\nType=BIT\nIndex=15\nLen=2\nStaBit=0\nEndBit=5\n", "cmd-1", "0015", "10101"},
        {"[cmd-1]\nSendCmd=43\nType=BIT\nIndex=15\nLen=2\nStaBit=6\nEndBit=12\n", "cmd-1", "0080", "010000"},
        {"[cmd-1]\nSendCmd=43\nType=BIT\nIndex=15\nLen=2\nStaBit=3\nEndBit=3\n", "cmd-1", "0008", "1"},
        {"[cmd-1]\nSendCmd=43\nType=BIT\nIndex=15\nLen=2\nStaBit=9\nEndBit=9\n", "cmd-1", "00FF", "0"},
        {"[cmd-1]\nSendCmd=43\nType=BIT\nIndex=15\nLen=2\nStaBit=5\nEndBit=2\n", "cmd-1", "00FF", "#"},  // no digit at all
        {"[cmd-1]\nSendCmd=43\nType=BIT\nIndex=15\nLen=2\nStaBit=0\nEndBit=200\n", "cmd-1", "0001", wide},
        // The other groups decode bit 0 whatever the section says.
        {"[cmd-5]\nSendCmd=42\nType=BIT\nIndex=13\nLen=2\nStaBit=2\nEndBit=2\n", "cmd-5", "04", "0"},
        {"[cmd-5]\nSendCmd=42\nType=BIT\nIndex=13\nLen=2\nStaBit=0\nEndBit=8\n", "cmd-5", "05", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        Rig rig(c.table);
        rig.Answer(c.info);
        ASSERT_EQ(0, rig.Read(c.signal));
        if (c.value == "#") {
            EXPECT_EQ('#', rig.value[0]);
        } else {
            // One character more than expected is compared, so a surplus digit fails the test too.
            EXPECT_EQ(c.value, rig.Value().substr(0, c.value.size() + 1));
        }
        // Never more than 80 bytes into the host's buffer.
        for (int i = 80; i < static_cast<int>(sizeof rig.value); ++i) ASSERT_EQ('#', rig.value[i]) << i;
    }
}

TEST(Daikin, FieldsStayInsideTheirBuffers) {
    Rig rig;
    rig.Answer(kAnalog);
    ASSERT_EQ(0, rig.Read("cmd-2"));
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-6"));  // UINT of 300 characters
    for (int i = 80; i < static_cast<int>(sizeof rig.value); ++i) ASSERT_EQ('#', rig.value[i]) << i;
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-7"));  // past the stored answer: NUL characters
    EXPECT_EQ("0", rig.Value());
}

// Slots exist for addresses 1 to 20. Both calls must refuse others before they touch the port, so
// neither a write nor a read may be counted.
TEST(Daikin, AddressesOutsideTheSlotsAndMissingPorts) {
    Rig rig;
    for (int address : {0, -1, 21, 256, 1 << 30}) {
        EXPECT_EQ(-1, rig.Read("cmd-2", address)) << address;
        EXPECT_EQ(-1, rig.Set("cmd-9", "1F", address)) << address;
    }
    EXPECT_EQ(-1, rig.Read("cmd-2", 1, 4));
    EXPECT_EQ(-1, rig.Set("cmd-9", "1F", 1, 4));
    EXPECT_EQ(0u, rig.Requests());
    EXPECT_EQ(0, rig.port->reads);
}

// The LENGTH field E002 is the count 002 behind its check digit, 16 - 2 = E. The sum of
// 20016045E0021F is 0x2E0, hence FD20.
TEST(Daikin, SetFrames) {
    const varnex::test::SetCase cases[] = {
        {"1F", 1, "~20016045E0021FFD20\r", 0},
        {"26", 7, "~20076045E00226FD29\r", 0},
        {"10", 20, "~20146045E00210FD32\r", 0},
        {"1F00", 1, "~20016045E0021FFD20\r", 0},  // two characters of the value
        {"1", 1, nullptr, -1},                     // too short for the frame
        {"", 1, nullptr, -1},
        {nullptr, 1, nullptr, -1},
    };
    // Then the line is flushed after the unit's reply, whatever it says.
    varnex::test::ExpectSetFrames<Rig>("cmd-9", cases, 218);
}

TEST(Daikin, SetOfOtherSignalsSendsNothing) {
    Rig rig;
    for (const char* signal : {"cmd-8", "cmd-2", "cmd-10", "CMD-9", "cmd-09", ""})
        EXPECT_EQ(0, rig.Set(signal, "1F")) << signal;
    EXPECT_EQ(0u, rig.Requests());
    // A "cmd-9" without a command code cannot be sent.
    Rig bare("[cmd-2]\nSendCmd=42\nType=FLOAT\nIndex=15\nLen=8\n");
    EXPECT_EQ(-1, bare.Set("cmd-9", "1F"));
    EXPECT_EQ(0u, bare.Requests());
}

TEST(Daikin, SetKeepsTheCacheAndFreesThePort) {
    Rig rig;
    rig.Answer(kAnalog);
    ASSERT_EQ(0, rig.Read("cmd-2"));
    // A short write ends the set; the guard is free again.
    rig.port->writeLimit = 5;
    EXPECT_EQ(0, rig.Set("cmd-9", "1F"));
    EXPECT_EQ(1, rig.port->reads) << "no flush after a short write";
    rig.port->writeLimit = -1;
    // The reply is neither checked nor stored, even when it looks like an answer.
    rig.Answer("04" "0000803F" "0000A040", "04");
    EXPECT_EQ(0, rig.Set("cmd-9", "10"));
    EXPECT_EQ(3u, rig.Requests());
    EXPECT_EQ(2, rig.port->reads);
    EXPECT_EQ(0, rig.Read("cmd-3"));
    EXPECT_EQ("10.000000", rig.Value()) << "the set left the stored answer alone";
    rig.Answer(kAnalog);
    EXPECT_EQ(0, rig.Read("cmd-2")) << "the guard is free for the next poll";
}

TEST(Daikin, ExchangesHoldingThePortExcludeEachOther) {
    Rig rig;
    rig.Answer(kAnalog);
    ASSERT_EQ(0, rig.Read("cmd-2"));
    // A set while a poll waits for its answer sends nothing.
    int setResult = -99, readResult = -99;
    rig.Answer(kAnalog);
    // The callback runs while the outer poll waits for its answer and still holds the port. The
    // nested read uses cmd-8 because that signal polls each time and so needs the port. A set that
    // finds it busy reports 0 although nothing was sent.
    rig.port->duringRead = [&] {
        setResult = rig.Set("cmd-9", "1F");
        readResult = rig.Read("cmd-8");
    };
    EXPECT_EQ(0, rig.Read("cmd-2"));
    EXPECT_EQ(0, setResult);
    EXPECT_EQ(kPortBusy, readResult);
    EXPECT_EQ(2u, rig.Requests()) << "neither the set nor the second poll wrote";
    // A poll while a set waits for the line to settle is busy too.
    int inner = -99;
    rig.port->duringRead = [&] { inner = rig.Read("cmd-1"); };
    EXPECT_EQ(0, rig.Set("cmd-9", "1F"));
    EXPECT_EQ(kPortBusy, inner);
    EXPECT_EQ(3u, rig.Requests());
    rig.Answer(kStates);
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ("10101", rig.Value());
}

}  // namespace
