// The battery-monitor driver against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "comm/ReturnCodes.h"
#include "drivers/BatteryAdu.h"
#include "support/DriverRig.h"
#include "varnex/varnex.h"

using namespace varnex;
using varnex::test::YdtAnswer;

namespace {

// Runs the battery driver from signal name to text value against a scripted port and a clock moved
// by hand. A test builds a fresh Rig, queues answers or maps them to requests, and calls Read,
// which returns a code and may fill rig.value. The early tests cover frames and the choice between
// poll and cache; the later ones cover failed polls, the 60000 ms freshness limit, field bounds
// and the port guard. An answer must be queued before the Read that polls for it.
const char kTable[] =
    "[cmd-1]\nSendCmd=47\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-3]\nSendCmd=42\ntype=FLOAT\nIndex=13\nLen=8\n"
    "[cmd-10]\nSendCmd=42\ntype=WORD\nIndex=21\nLen=4\n"
    "[cmd-11]\nSendCmd=4A\ntype=WORD\nIndex=21\nLen=4\n"
    "[cmd-20]\nSendCmd=42\ntype=UINT\nIndex=13\nLen=400\n"
    "[cmd-21]\nSendCmd=42\ntype=WORD\nIndex=900\nLen=4\n"
    "[cmd-22]\nSendCmd=42\ntype=FLOAT\nIndex=25\nLen=8\n"
    "[cmd-59]\nSendCmd=44\ntype=BYTE\nIndex=13\nLen=2\n"
    "[cmd-61]\nSendCmd=47\ntype=WORD\nIndex=13\nLen=4\n"
    "[cmd-62]\nSendCmd=42\ntype=WORD\nIndex=13\nLen=4\n";

// Analog answer: FLOAT 1.0 at 13, WORD 0x0102 at 21, FLOAT 3.4e38 at 25.
const std::string kAnalogInfo = "0000803F" "0102" "FFFF7F7F";

struct Rig : varnex::test::DriverRig<CBatteryAdu> {
    Rig() : DriverRig("batteryadu.ini", kTable, "20", "46") {}
};

TEST(BatteryAdu, RequestFrameCarriesAddressAndCid2) {
    Rig rig;
    rig.Answer(kAnalogInfo, "00", 20);
    rig.Answer(kAnalogInfo);
    EXPECT_EQ(0, rig.Read("cmd-3", 20));
    EXPECT_EQ(0, rig.Read("cmd-59", 1));
    ASSERT_EQ(2u, rig.port->requests.size());
    // Address 20 goes out as hex 14 at offset 3, and SendCmd sits at offset 7. In E002 the length
    // is 002, and E is its check digit because 14 + 0 + 0 + 2 is 16. The characters from "20" up
    // to the info "01" sum to 0x2CF, and 0x10000 - 0x2CF gives the checksum FD31. The info starts
    // at offset 13, so Index=13 in the table is its first character.
    EXPECT_EQ("~20144642E00201FD31\r", rig.port->requests[0]);
    EXPECT_EQ("~20014644E00201FD33\r", rig.port->requests[1]);
}

// The canned exchanges: each request as it must go on the wire, the answer a
// unit gives to it, and the value the host then reads.
struct Canned {
    const char* signal;
    int address;
    const char* request;
    const char* info;
    const char* value;
};

// Floats are sent lowest byte first: 0000803F is 0x3F800000, which is 1.0. Words are sent highest
// byte first, so 0102 is 258. Addresses 5 and 20 share the checksum FD31 because the digits 0 and
// 5 add up to as much as 1 and 4. Address 2 is in one row only, so its slot is still empty when
// cmd-1 is read.
const Canned kCanned[] = {
    {"cmd-3", 1, "~20014642E00201FD35\r", "0000803F", "1.000000"},
    {"cmd-3", 20, "~20144642E00201FD31\r", "00002041", "10.000000"},
    {"cmd-3", 5, "~20054642E00201FD31\r", "0000C03F", "1.500000"},
    {"cmd-59", 1, "~20014644E00201FD33\r", "1A", "26"},
    {"cmd-61", 1, "~20014647E00201FD30\r", "FFFF", "65535"},
    {"cmd-1", 2, "~20024647E00201FD2F\r", "0102", "258"},
};

TEST(BatteryAdu, CannedExchanges) {
    Rig rig;
    for (const Canned& c : kCanned)
        rig.port->canned[c.request] = YdtAnswer("20", c.address, "46", "00", c.info);
    for (const Canned& c : kCanned) {
        rig.Poison();
        rig.port->requests.clear();
        ASSERT_EQ(0, rig.Read(c.signal, c.address)) << c.request;
        ASSERT_EQ(1u, rig.port->requests.size()) << c.request;
        EXPECT_EQ(c.request, rig.port->requests[0]);
        EXPECT_EQ(c.value, rig.Value()) << c.request;
    }
}

TEST(BatteryAdu, EmptySlotPollsWithTheSignalsOwnCommandThenServesFromCache) {
    Rig rig;
    rig.Answer(kAnalogInfo);
    EXPECT_EQ(0, rig.Read("cmd-10"));
    ASSERT_EQ(1u, rig.port->requests.size());
    EXPECT_EQ("42", rig.port->requests[0].substr(7, 2));
    EXPECT_EQ("258", rig.Value());
    // With the buffer overwritten, the second 258 must have been written by the cache read and
    // cannot be a leftover.
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-10"));
    EXPECT_EQ(1u, rig.port->requests.size());
    EXPECT_EQ("258", rig.Value());
}

TEST(BatteryAdu, PollSignalsAlwaysPoll) {
    Rig rig;
    for (const char* signal : {"cmd-3", "cmd-59", "cmd-61", "cmd-3"}) {
        rig.Answer(kAnalogInfo);
        rig.clock.Advance(1000);
        EXPECT_EQ(0, rig.Read(signal)) << signal;
    }
    EXPECT_EQ(4u, rig.port->requests.size());
}

// cmd-62 has a section in the table and still does not poll; the other names are not exact signal
// names. Both kinds return 0 and leave the buffer untouched, so 0 alone does not tell a caller
// that a value was written.
TEST(BatteryAdu, SignalsOutsideTheTableNeverPoll) {
    Rig rig;
    for (const char* signal : {"cmd-62", "cmd-0", "cmd-03", "CMD-3", "cmd-3x", "", "cmd-"}) {
        EXPECT_EQ(0, rig.Read(signal)) << signal;
        EXPECT_EQ('#', rig.value[0]) << signal;
    }
    EXPECT_EQ(0u, rig.port->requests.size());
    EXPECT_EQ(0, rig.port->reads);
}

TEST(BatteryAdu, ASignalWithoutACommandSendsNothingAndWaitsForNothing) {
    Rig rig;
    // "cmd-30" has no section: no CID2, so no request can be built.
    EXPECT_EQ(kNothingReceived, rig.Read("cmd-30"));
    EXPECT_EQ(0u, rig.port->requests.size());
    EXPECT_EQ(0, rig.port->reads);
    EXPECT_EQ('#', rig.value[0]);
}

TEST(BatteryAdu, AddressesOutsideTheCacheAreRefusedWithoutTraffic) {
    Rig rig;
    // Slots cover addresses 1 to 20, so 0 and 21 are the nearest misses on either side.
    for (int address : {0, -1, 21, 256, 1 << 30}) EXPECT_EQ(-1, rig.Read("cmd-3", address));
    EXPECT_EQ(0u, rig.port->requests.size());
}

TEST(BatteryAdu, NoOpenPortWithThatNumber) {
    Rig rig;
    EXPECT_EQ(-1, rig.Read("cmd-3", 1, 4));
    EXPECT_EQ(0u, rig.port->requests.size());
}

using varnex::test::FailureCase;

class BatteryAduFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BatteryAduFailures, CodeReturnedCacheKept) {
    const FailureCase& c = GetParam();
    Rig rig;
    rig.Answer(kAnalogInfo);
    ASSERT_EQ(0, rig.Read("cmd-3"));
    rig.clock.Advance(1000);
    // cmd-3 polls even when its slot is fresh, so it meets the failure; cmd-10 would be served
    // from the cache.
    EXPECT_EQ(c.code, rig.ReadMeeting("cmd-3", c.answer, c.writeLimit));
    EXPECT_EQ('#', rig.value[0]) << "a failed read leaves the buffer alone";
    // The cache and its time stamp survive the failed poll.
    EXPECT_EQ(0, rig.Read("cmd-10"));
    EXPECT_EQ("258", rig.Value());
    // The good poll is now 1000 + 59000 = 60000 ms old and still accepted; 1 ms more refuses it.
    // Had the failed poll renewed the stamp, the age would be 59001 and the last read would return
    // 0.
    rig.clock.Advance(59000);
    EXPECT_EQ(0, rig.Read("cmd-10"));
    rig.clock.Advance(1);
    EXPECT_EQ(-1, rig.Read("cmd-10"));
}

std::string WithChar(std::string s, size_t pos, char c) {
    s[pos] = c;
    return s;
}

const std::string kGood = YdtAnswer("20", 1, "46", "00", kAnalogInfo);

// Offset 9 holds the length's check digit: 20 characters are hex 014, which needs B, so 'F' spoils
// it. The position size - 2 is the last checksum digit, just before '\r'. A write limit of 19 is
// one short of the 20-character request. "~20\r" has its end byte but is too short for the header,
// and that counts as a bad length.
INSTANTIATE_TEST_SUITE_P(
    Codes, BatteryAduFailures,
    ::testing::Values(
        FailureCase{"silent", kNothingReceived, "", -1},
        FailureCase{"short_write", kWriteIncomplete, kGood, 19},
        FailureCase{"length_digit", kLengthBad, WithChar(kGood, 9, 'F'), -1},
        FailureCase{"checksum", kChecksumBad, WithChar(kGood, kGood.size() - 2, 'X'), -1},
        FailureCase{"rtn01", kRtnError, YdtAnswer("20", 1, "46", "01", kAnalogInfo), -1},
        FailureCase{"rtn06", kRtnError, YdtAnswer("20", 1, "46", "06", kAnalogInfo), -1},
        FailureCase{"rtnE2", kRtnError, YdtAnswer("20", 1, "46", "E2", kAnalogInfo), -1},
        FailureCase{"too_short", kLengthBad, "~20\r", -1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(BatteryAdu, UnlistedRtnIsAcceptedAndCached) {
    Rig rig;
    rig.port->answers.push_back(YdtAnswer("20", 1, "46", "07", kAnalogInfo));
    EXPECT_EQ(0, rig.Read("cmd-3"));
    EXPECT_EQ("1.000000", rig.Value());
}

TEST(BatteryAdu, LowerCaseChecksumIsAccepted) {
    Rig rig;
    std::string answer = YdtAnswer("20", 1, "46", "00", kAnalogInfo);
    // The loop covers the four checksum digits and stops before '\r'. The sum of so short a frame
    // stays below 0x1000, so its complement starts with F and at least one letter changes case.
    for (size_t i = answer.size() - 5; i < answer.size() - 1; ++i)
        answer[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(answer[i])));
    rig.port->answers.push_back(answer);
    EXPECT_EQ(0, rig.Read("cmd-3"));
}

TEST(BatteryAdu, FreshnessBoundaryAt60000ms) {
    Rig rig;
    rig.Answer(kAnalogInfo);
    ASSERT_EQ(0, rig.Read("cmd-3"));
    rig.clock.Advance(60000);
    EXPECT_EQ(0, rig.Read("cmd-10")) << "exactly the limit keeps the flag";
    rig.clock.Advance(1);
    EXPECT_EQ(-1, rig.Read("cmd-10"));
    EXPECT_EQ(-1, rig.Read("cmd-62")) << "stale refuses every signal of the address";
    rig.Answer(kAnalogInfo);
    EXPECT_EQ(0, rig.Read("cmd-3"));
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-10"));
}

TEST(BatteryAdu, StaleFlagStaysDownAtExactlyTheLimitOfAnOlderPoll) {
    Rig rig;
    rig.Answer(kAnalogInfo);
    ASSERT_EQ(0, rig.Read("cmd-3"));
    rig.clock.Advance(60001);
    EXPECT_EQ(-1, rig.Read("cmd-10"));
    // A poll that fails keeps the old stamp: still stale.
    EXPECT_EQ(kNothingReceived, rig.Read("cmd-3"));
    EXPECT_EQ(-1, rig.Read("cmd-10"));
}

TEST(BatteryAdu, FreshnessWorksAtAnyUptime) {
    // A poll at clock 0, at 24.9 days and past 49.7 days still ages normally.
    for (uint64_t start : varnex::test::kUptimes) {
        Rig rig;
        rig.clock.Set(start);
        // A fatal ASSERT inside the helper returns only from the helper; without this macro the
        // loop would go on to the next start time.
        ASSERT_NO_FATAL_FAILURE(rig.ExpectFreshForAMinute("cmd-3", kAnalogInfo, "cmd-10"));
    }
}

TEST(BatteryAdu, NeverPolledSlotDecodesTheEmptyAnswer) {
    Rig rig;
    // 2^35 ms is more than a year, so a slot without a poll would look stale if its age were
    // counted from clock 0. It keeps its flag instead.
    rig.clock.Set(1ull << 35);
    EXPECT_EQ(0, rig.Read("cmd-62"));
    EXPECT_EQ('#', rig.value[0]);
}

TEST(BatteryAdu, AddressesKeepSeparateSlots) {
    Rig rig;
    rig.Answer("0000803F" "0001", "00", 1);
    rig.Answer("0000803F" "0002", "00", 2);
    ASSERT_EQ(0, rig.Read("cmd-3", 1));
    ASSERT_EQ(0, rig.Read("cmd-3", 2));
    EXPECT_EQ(0, rig.Read("cmd-10", 1));
    EXPECT_EQ("1", rig.Value());
    EXPECT_EQ(0, rig.Read("cmd-10", 2));
    EXPECT_EQ("2", rig.Value());
}

TEST(BatteryAdu, FieldsOutsideTheAnswerStayInsideTheBuffers) {
    Rig rig;
    rig.Answer(kAnalogInfo);
    ASSERT_EQ(0, rig.Read("cmd-3"));
    // "UINT" of 400 characters: its first 79 reach the host, and the 80th
    // byte of the buffer stays for the terminator.
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-20"));
    for (int i = VARNEX_VALUE_MAX - 1; i < static_cast<int>(sizeof rig.value); ++i)
        ASSERT_EQ('#', rig.value[i]) << i;
    EXPECT_EQ(0, std::memcmp(rig.value, kAnalogInfo.data(), kAnalogInfo.size()));
    // An index past the stored answer reads NUL characters: WORD of "\0\0\0\0".
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-21"));
    EXPECT_EQ("0", rig.Value());
    // The largest float prints 46 characters and fits.
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-22"));
    // 39 digits, the point and 6 decimals make 46.
    EXPECT_EQ(46u, rig.Value().size());
    for (int i = 80; i < static_cast<int>(sizeof rig.value); ++i) ASSERT_EQ('#', rig.value[i]) << i;
}

TEST(BatteryAdu, SecondPollWhileTheFirstHoldsThePortIsBusy) {
    Rig rig;
    rig.Answer(kAnalogInfo);
    ASSERT_EQ(0, rig.Read("cmd-3"));
    int inner = 0;
    rig.port->answers.push_back(YdtAnswer("20", 1, "46", "00", "0000803F" "0009"));
    // The callback runs while the outer poll still holds the guard, so the inner poll must come
    // back with a code instead of waiting for the port.
    rig.port->duringRead = [&] { inner = rig.Read("cmd-59"); };
    EXPECT_EQ(0, rig.Read("cmd-3"));
    EXPECT_EQ(kPortBusy, inner);
    EXPECT_EQ(2u, rig.port->requests.size()) << "the busy read wrote nothing";
    // The guard is free again afterwards.
    rig.Answer(kAnalogInfo);
    EXPECT_EQ(0, rig.Read("cmd-59"));
}

TEST(BatteryAdu, CacheReadsDoNotNeedThePort) {
    Rig rig;
    rig.Answer(kAnalogInfo);
    ASSERT_EQ(0, rig.Read("cmd-3"));
    // The expected result is 0, so a start value of -99 shows that the callback really ran.
    int inner = -99;
    rig.port->answers.push_back(YdtAnswer("20", 1, "46", "00", kAnalogInfo));
    rig.port->duringRead = [&] { inner = rig.Read("cmd-10"); };
    EXPECT_EQ(0, rig.Read("cmd-3"));
    EXPECT_EQ(0, inner);
}

}  // namespace
