// The "upsnxr.ini" UPS driver against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comm/ReturnCodes.h"
#include "drivers/UpsNxr.h"
#include "sim/YdtModel.h"
#include "support/DriverRig.h"
#include "support/ShippedTable.h"

using namespace varnex;
using varnex::test::FullInfo;
using varnex::test::YdtAnswer;

namespace {

// INFO of the analog group (41) and of the power group (E1) as the unit sends it.
constexpr size_t kAnalogInfo = 122;
constexpr size_t kPowerInfo = 194;

// One signal per group at least, its first, its poll signal and its last,
// each with its group's CID2; and sections whose "SendCmd" builds nothing.
const char kTable[] =
    "[cmd-1]\nSendCmd=41\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-2]\nSendCmd=41\nType=WORD\nIndex=17\nLen=4\n"
    "[cmd-5]\nSendCmd=41\nType=UINT\nIndex=13\nLen=8\n"
    "[cmd-15]\nSendCmd=41\nType=WORD\nIndex=17\nLen=4\n"
    "[cmd-16]\nSendCmd=E1\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-20]\nSendCmd=E1\nType=WORD\nIndex=17\nLen=4\n"
    "[cmd-40]\nSendCmd=E1\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-41]\nSendCmd=44\nType=BYTE\nIndex=13\nLen=2\n"
    "[cmd-42]\nSendCmd=44\nType=BYTE\nIndex=15\nLen=2\n"
    "[cmd-127]\nSendCmd=44\nType=BIT\nIndex=13\nLen=2\n"
    "[cmd-128]\nSendCmd=43\nType=BYTE\nIndex=13\nLen=2\n"
    "[cmd-134]\nSendCmd=43\nType=BYTE\nIndex=15\nLen=2\n"
    "[cmd-143]\nSendCmd=43\nType=BYTE\nIndex=13\nLen=2\n"
    "[cmd-144]\nSendCmd=E2\nType=FLOAT\nIndex=13\nLen=8\n"
    "[cmd-152]\nSendCmd=E2\nType=FLOAT\nIndex=21\nLen=8\n"
    "[cmd-163]\nSendCmd=E2\nType=FLOAT\nIndex=13\nLen=8\n"
    "[cmd-164]\nSendCmd=E3\nType=UINT\nIndex=13\nLen=6\n"
    "[cmd-166]\nSendCmd=E3\nType=WORD\nIndex=19\nLen=4\n"
    "[cmd-173]\nSendCmd=E3\nType=UINT\nIndex=13\nLen=6\n"
    "[cmd-174]\nSendCmd=E7\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-176]\nSendCmd=E7\nType=WORD\nIndex=17\nLen=4\n"
    "[cmd-183]\nSendCmd=E7\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-184]\nSendCmd=41\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-60]\nSendCmd=42\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-61]\nSendCmd=\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-62]\nSendCmd=e1\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-63]\nSendCmd=E1X\nType=WORD\nIndex=13\nLen=4\n"
    "[cmd-64]\nSendCmd=4\nType=WORD\nIndex=13\nLen=4\n";

// On port 2; every read starts from a poisoned buffer.
struct Rig : varnex::test::DriverRig<CUpsNxr> {
    // The table can be replaced, so a test may bring sections of its own; "10" and "2A" appear in
    // every request on either side of the address.
    explicit Rig(const char* table = kTable) : DriverRig("upsnxr.ini", table, "10", "2A", 2) {}
    // Hides the base method so that each read starts from a poisoned buffer, and calls it by its
    // full name because a plain call would recurse. A check of the buffer thus speaks only of the
    // latest read.
    int Read(const char* signal, int address = 1, int portNumber = 2) {
        Poison();
        return DriverRig::Read(signal, address, portNumber);
    }
    bool Untouched() const { return value[0] == '#' && value[1] == '#'; }
    // Takes the address as a signal read does, from 1, while the group counts from 0: Empty(2, 1)
    // asks about the third group of address 1.
    bool Empty(int group, int address) const {
        return driver.CacheForTesting().Empty(group, address - 1);
    }
};

TEST(UpsNxr, AReadReportsItsExchangeAndTheAgeOfWhatItServed) {
    Rig rig;
    varnex::ReadReport report;
    rig.Answer("1111AAAA");
    ASSERT_EQ(0, rig.ReadReported("cmd-1", &report, 1, 2));
    EXPECT_TRUE(report.exchanged);
    EXPECT_EQ(0, report.exchangeCode);
    EXPECT_TRUE(report.served && report.answerTimed);
    EXPECT_EQ(0u, report.answerAgeMs);
    rig.clock.Advance(5000);
    ASSERT_EQ(0, rig.ReadReported("cmd-2", &report, 1, 2));
    EXPECT_FALSE(report.exchanged) << "served from the held answer";
    EXPECT_TRUE(report.served && report.answerTimed);
    EXPECT_EQ(5000u, report.answerAgeMs);
    // The poll fails: the exchange and its code are reported, nothing served.
    EXPECT_EQ(kNothingReceived, rig.ReadReported("cmd-1", &report, 1, 2));
    EXPECT_TRUE(report.exchanged);
    EXPECT_EQ(kNothingReceived, report.exchangeCode);
    EXPECT_FALSE(report.served);
    // A non-polling read after it is still served with 0 to a host, but its
    // report shows the answer is the one of 5 s ago.
    ASSERT_EQ(0, rig.ReadReported("cmd-2", &report, 1, 2));
    EXPECT_FALSE(report.exchanged);
    EXPECT_EQ(5000u, report.answerAgeMs);
}

TEST(UpsNxr, AGroupTheUnitRefusesGoesStaleWhileAnotherKeepsAnswering) {
    Rig rig;
    rig.Answer("1111AAAA");
    ASSERT_EQ(0, rig.Read("cmd-1"));
    for (int second = 10; second <= 70; second += 10) {
        rig.clock.Advance(10000);
        rig.Answer("1111AAAA", "04");  // the first group refused
        EXPECT_EQ(kRtnError, rig.Read("cmd-1"));
        rig.Answer("2222BBBB");  // the second answers well
        ASSERT_EQ(0, rig.Read("cmd-16"));
        EXPECT_EQ(second <= 60 ? 0 : -1, rig.Read("cmd-2")) << "the refused group at " << second << " s";
    }
}

// 43, 44 and E3 carry no INFO, 41, E1 and E2 carry "00", and E7 carries "0100". The first LENGTH
// digit makes the digit sum a multiple of 16: two characters give E002, as 14 + 2 = 16, and four
// give C004, as 12 + 4 = 16.
TEST(UpsNxr, RequestFormsFollowTheCid2) {
    struct Case {
        const char* signal;
        int address;
        const char* request;
    } cases[] = {
        // The three forms at address 1, as the device documentation gives them.
        {"cmd-128", 1, "~10012A430000FDA4\r"},
        {"cmd-1", 1, "~10012A41E00200FD2F\r"},
        {"cmd-174", 1, "~10012AE7C0040100FCB7\r"},
        // Every CID2 at the highest address.
        {"cmd-41", 20, "~10142A440000FD9F\r"},
        {"cmd-164", 20, "~10142AE30000FD8F\r"},
        {"cmd-16", 20, "~10142AE1E00200FD1A\r"},
        {"cmd-144", 20, "~10142AE2E00200FD19\r"},
        {"cmd-1", 20, "~10142A41E00200FD2B\r"},
        {"cmd-174", 20, "~10142AE7C0040100FCB3\r"},
        {"cmd-128", 10, "~100A2A430000FD94\r"},
        // "SendCmd" is read as its first two characters.
        {"cmd-63", 1, "~10012AE1E00200FD1E\r"},
    };
    // A new rig means an empty group, so signals that are not their group's poll signal, such as
    // "cmd-41" or "cmd-174", also send a request.
    for (const auto& c : cases) {
        Rig rig;
        rig.Answer("0102", "00", c.address);
        EXPECT_EQ(0, rig.Read(c.signal, c.address)) << c.signal;
        ASSERT_EQ(1u, rig.Requests()) << c.signal;
        EXPECT_EQ(c.request, rig.port->requests[0]) << c.signal << " at " << c.address;
    }
}

// A "SendCmd" that is none of the seven codes writes nothing, yet the read
// takes the guard like a poll and ends at once as nothing received.
TEST(UpsNxr, UnknownCommandSendsNothingButTakesTheGuard) {
    // Four ways to miss: a code outside the known ones, an empty value, the right code in lower
    // case, and a single character.
    for (const char* signal : {"cmd-60", "cmd-61", "cmd-62", "cmd-64"}) {
        SCOPED_TRACE(signal);
        Rig rig;
        // An answer is waiting, so kNothingReceived can only come from a read that did not look at
        // the line.
        rig.Answer("0102");
        EXPECT_EQ(kNothingReceived, rig.Read(signal));
        EXPECT_EQ(0u, rig.Requests());
        EXPECT_EQ(0, rig.port->reads) << "no answer window is spent";
        EXPECT_TRUE(rig.Untouched());
        EXPECT_TRUE(rig.Empty(2, 1));
    }
    Rig rig;
    rig.port->duringRead = [&] {
        // The nested call has its own buffer and arguments, because the rig's Read would poison
        // the buffer of the outer read that is still running.
        char value[16];
        DriverArgs args{rig.dir.path().c_str(), "upsnxr.ini", 2, 1, "cmd-60", value, {}};
        EXPECT_EQ(kPortBusy, rig.driver.Read(args)) << "the guard is taken like a poll";
    };
    rig.Answer("0102");
    // Starts the exchange during which the hook runs; only this read sends a request.
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(1u, rig.Requests());
}

// The poll decision, step by step on one rig: what each read sends.
TEST(UpsNxr, PollDecisions) {
    // The steps share one cache, so their order matters: each line depends on the groups filled
    // above it. The signal that always polls need not be the first of its group; for group 3 it is
    // "cmd-42", for group 4 "cmd-134" and for group 7 "cmd-176".
    Rig rig;
    struct Step {
        const char* signal;
        bool polls;
        const char* why;
    } steps[] = {
        {"cmd-5", true, "group 1 empty: any of its signals polls"},
        {"cmd-5", false, "group 1 filled: served from the cache"},
        {"cmd-15", false, "last signal of group 1"},
        {"cmd-1", true, "poll signal of group 1"},
        {"cmd-1", true, "poll signals always poll"},
        {"cmd-41", true, "group 3 empty"},
        {"cmd-41", false, "group 3 filled: not its poll signal"},
        {"cmd-127", false, "last signal of group 3"},
        {"cmd-42", true, "poll signal of group 3"},
        {"cmd-143", true, "group 4 empty"},
        {"cmd-128", false, "group 4 filled"},
        {"cmd-134", true, "poll signal of group 4"},
        {"cmd-152", true, "poll signal of group 5"},
        {"cmd-144", false, "group 5 filled by cmd-152"},
        {"cmd-163", false, "last of group 5"},
        {"cmd-173", true, "group 6 empty"},
        {"cmd-164", false, "group 6 filled"},
        {"cmd-166", true, "poll signal of group 6"},
        {"cmd-183", true, "group 7 empty"},
        {"cmd-176", true, "poll signal of group 7"},
        {"cmd-174", false, "group 7 filled"},
        {"cmd-40", true, "group 2 empty"},
        {"cmd-16", true, "poll signal of group 2"},
        {"cmd-20", false, "group 2 filled"},
        {"cmd-184", false, "no group: never polls"},
        {"cmd-0", false, "no group"},
        {"CMD-1", false, "names compare exactly"},
        {"cmd-01", false, "no leading zero"},
    };
    for (const Step& s : steps) {
        // Sixteen INFO characters fill 13 to 28, just enough for the field of "cmd-152", eight
        // characters from 21. An answer is queued even for steps that must not poll, so the
        // request count alone decides.
        rig.Answer("0102030405060708");
        size_t before = rig.Requests();
        EXPECT_EQ(0, rig.Read(s.signal)) << s.signal;
        EXPECT_EQ(s.polls ? before + 1 : before, rig.Requests()) << s.signal << ": " << s.why;
        // Drops an answer that was not fetched, so each step starts with an empty queue.
        rig.port->answers.clear();
    }
}

TEST(UpsNxr, AnswerGoesToItsGroupOnlyAndRenewsThatGroup) {
    Rig rig;
    rig.Answer("1111AAAA");
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.clock.Advance(50000);
    rig.Answer("2222BBBB");
    ASSERT_EQ(0, rig.Read("cmd-20"));
    EXPECT_EQ(std::to_string(0xBBBB), rig.Value());
    EXPECT_FALSE(rig.Empty(1, 1));
    EXPECT_TRUE(rig.Empty(2, 1));
    // Group 1 kept its own answer, 50 s old: served; at 100 s it is stale
    // although cmd-20's group answered 50 s ago.
    ASSERT_EQ(0, rig.Read("cmd-2"));
    EXPECT_EQ(std::to_string(0xAAAA), rig.Value());
    rig.clock.Advance(50000);
    EXPECT_EQ(-1, rig.Read("cmd-2"));
    EXPECT_EQ(2u, rig.Requests());
    // Another address has its own slots.
    EXPECT_TRUE(rig.Empty(0, 2));
    rig.Answer("3333CCCC", "00", 2);
    ASSERT_EQ(0, rig.Read("cmd-2", 2));
    EXPECT_EQ(std::to_string(0xCCCC), rig.Value());
}

// The first answer leaves 0xAAAA at index 17 and the tried one has 0xBBBB there, so a following
// "cmd-2" read shows which of them is in the cache.
TEST(UpsNxr, FailuresReturnTheirCodesAndKeepTheCache) {
    const std::string good = YdtAnswer("10", 1, "2A", "00", "2222BBBB");
    std::string badLength = varnex::test::WithLengthDigit(good, 'D');
    std::string badChecksum = good;
    // The second character from the end is the last checksum digit, before the CR; flipping its
    // lowest bit leaves the rest of the answer intact.
    badChecksum[badChecksum.size() - 2] ^= 1;
    struct Case {
        const char* what;
        std::string answer;
        int writeLimit;
        int code;
    };
    // The request of "cmd-1" is 20 bytes, so a limit of 19 leaves out the CR. INFO of 8 + 192
    // characters makes 13 + 200 + 5 = 218 bytes; one more "0" pushes the CR out of the read and
    // the checksum no longer agrees.
    std::vector<Case> cases = {
        {"nothing read", "", -1, kNothingReceived},
        {"short write", good, 19, kWriteIncomplete},
        {"LENGTH digit wrong, CHKSUM right", badLength, -1, kLengthBad},
        {"CHKSUM wrong", badChecksum, -1, kChecksumBad},
        {"accepted 00", good, -1, 0},
        {"accepted 07", YdtAnswer("10", 1, "2A", "07", "2222BBBB"), -1, 0},
        {"accepted E2", YdtAnswer("10", 1, "2A", "E2", "2222BBBB"), -1, 0},
        {"accepted 11", YdtAnswer("10", 1, "2A", "11", "2222BBBB"), -1, 0},
        // The answer is read with 218 bytes: one of that length is whole, a longer one is not.
        {"218 bytes read whole", YdtAnswer("10", 1, "2A", "00", "2222BBBB" + std::string(192, '0')),
         -1, 0},
        {"219 bytes cut short", YdtAnswer("10", 1, "2A", "00", "2222BBBB" + std::string(193, '0')),
         -1, kChecksumBad},
    };
    // These seven RTN values are refused, all with the same code; 07, 11 and E2 above pass like
    // 00.
    for (const char* rtn : {"01", "02", "03", "04", "05", "06", "10"})
        cases.push_back({rtn, YdtAnswer("10", 1, "2A", rtn, "2222BBBB"), -1, kRtnError});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.Answer("1111AAAA");
        ASSERT_EQ(0, rig.Read("cmd-1"));
        // Sets the second poll apart from the first, so that the later age check can tell whether
        // the stamp was renewed.
        rig.clock.Advance(1000);
        if (!c.answer.empty()) rig.port->answers.push_back(c.answer);
        rig.port->writeLimit = c.writeLimit;
        EXPECT_EQ(c.code, rig.Read("cmd-1"));
        rig.port->writeLimit = -1;
        if (c.code != 0) {
            EXPECT_TRUE(rig.Untouched());
        }
        // Served from the cache: the old answer on failure, the new one on success.
        ASSERT_EQ(0, rig.Read("cmd-2"));
        EXPECT_EQ(std::to_string(c.code == 0 ? 0xBBBB : 0xAAAA), rig.Value());
        // A failed poll leaves the stamp: 59000 ms more and the old answer is stale.
        rig.clock.Advance(59001);
        // The old answer is now 1000 + 59001 = 60001 ms old and refused, while one renewed by the
        // second poll is 59001 ms old and served.
        EXPECT_EQ(c.code == 0 ? 0 : -1, rig.Read("cmd-2"));
    }
}

// 1 to 20 are the valid addresses. 257 has a low byte of 1, so it would pass as address 1 if it
// were cut to a byte before the check.
TEST(UpsNxr, RefusedWithoutTraffic) {
    struct Case {
        const char* what;
        int address;
        int port;
    } cases[] = {{"no open port 5", 1, 5}, {"address 0", 0, 2}, {"address 21", 21, 2},
                 {"address -1", -1, 2},   {"address 257", 257, 2}};
    for (const Case& c : cases) {
        Rig rig;
        // Queued so that a poll slipping through would succeed and be noticed by its code.
        rig.Answer("0102");
        EXPECT_EQ(-1, rig.Read("cmd-1", c.address, c.port)) << c.what;
        EXPECT_EQ(0u, rig.Requests()) << c.what;
        EXPECT_TRUE(rig.Untouched()) << c.what;
    }
}

TEST(UpsNxr, BusyGuardChangesNothing) {
    Rig rig;
    rig.Answer("1111AAAA");
    ASSERT_EQ(0, rig.Read("cmd-1"));
    // Set after the first poll, so group 1 is filled and group 2 empty when the hook runs inside
    // the second one.
    rig.port->duringRead = [&] {
        // A buffer separate from the rig's: the outer read still has to write its own value there.
        char value[16] = "keep";
        DriverArgs args{rig.dir.path().c_str(), "upsnxr.ini", 2, 1, "cmd-1", value, {}};
        EXPECT_EQ(kPortBusy, rig.driver.Read(args));
        EXPECT_STREQ("keep", value);
        args.signal = "cmd-16";  // an empty group: it would poll, and the port is busy
        EXPECT_EQ(kPortBusy, rig.driver.Read(args));
        args.signal = "cmd-2";   // served from the cache while the exchange runs
        EXPECT_EQ(0, rig.driver.Read(args));
        // The exchange in progress has not stored its answer yet, so the earlier 0xAAAA is served;
        // a cached read needs no guard.
        EXPECT_EQ(std::to_string(0xAAAA), std::string(value));
    };
    rig.Answer("2222BBBB");
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(2u, rig.Requests());
    // The refused "cmd-16" read left its group as it was.
    EXPECT_TRUE(rig.Empty(1, 1));
}

TEST(UpsNxr, FreshnessBoundaries) {
    struct Case {
        uint64_t age;
        int code;
    } cases[] = {{0, 0}, {59999, 0}, {60000, 0}, {60001, -1}, {3600000, -1}};
    for (const Case& c : cases) {
        Rig rig;
        rig.Answer("1111AAAA");
        ASSERT_EQ(0, rig.Read("cmd-1"));
        rig.clock.Advance(c.age);
        EXPECT_EQ(c.code, rig.Read("cmd-2")) << c.age;
        EXPECT_EQ(c.code, rig.Read("cmd-184")) << "a signal of no group too, " << c.age;
    }
    // Stale stays stale at exactly the limit; a poll of another group leaves
    // it stale, a poll of its own group revives it.
    Rig rig;
    rig.Answer("1111AAAA");
    ASSERT_EQ(0, rig.Read("cmd-1"));
    rig.clock.Advance(60001);
    EXPECT_EQ(-1, rig.Read("cmd-2"));
    rig.clock.Set(1000 + 60000);
    EXPECT_EQ(-1, rig.Read("cmd-2")) << "exactly the limit keeps the stale flag";
    rig.Answer("3333CCCC");
    ASSERT_EQ(0, rig.Read("cmd-176"));
    EXPECT_EQ(-1, rig.Read("cmd-2"));
    rig.Answer("1111AAAA");
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(0, rig.Read("cmd-2"));
    EXPECT_EQ(std::to_string(0xAAAA), rig.Value());
    // Another address, never polled, is not stale: it decodes its empty slot.
    rig.Poison();
    EXPECT_EQ(0, rig.Read("cmd-184", 3));
    EXPECT_TRUE(rig.Untouched());
}

// Another group's frame in the line's window: the unit's late answer of group
// 41 arriving in the E1 exchange, or its good 41 answer said again after the
// purge that ended its exchange. It is too short for E1's layout: E1 reads
// its own answer behind it, or a code, never a field of the 41 frame.
TEST(UpsNxr, AnotherGroupsFrameIsNotTakenForTheGroupAsked) {
    const std::string analog = FullInfo("00" + sim::FloatHex(231.0f), kAnalogInfo);
    const std::string power = FullInfo(sim::FloatHex(11.0f), kPowerInfo);
    struct Case {
        const char* what;
        std::string first;   // on the line in the 41 exchange of cmd-1
        std::string second;  // ... and in the E1 exchange of cmd-16 after it
        int code;
        const char* value;   // cmd-16
    };
    Rig frames;
    const std::string good41 = frames.Frame(analog);
    const std::string goodE1 = frames.Frame(power);
    const Case cases[] = {
        {"late answer of 41 before E1's", "", good41 + goodE1, 0, "11.000000"},
        {"41 repeated before E1's", good41, good41 + goodE1, 0, "11.000000"},
        {"late answer of 41 and no other", "", good41, kNothingReceived, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(test::ShippedTableText("upsnxr.ini").c_str());
        rig.port->onTheLine = true;
        rig.port->answers = {c.first, c.second};
        rig.Read("cmd-1");
        EXPECT_EQ(c.code, rig.Read("cmd-16"));
        if (c.value != nullptr) {
            EXPECT_STREQ(c.value, rig.value);
        }
        EXPECT_EQ(c.value == nullptr, rig.Empty(1, 1)) << "a 41 frame stored as E1's answer";
    }
}

// The answer to "0102" is only 22 bytes, so a field at 250 lies in the part of the slot that it
// did not reach and comes out as NULs. The requested 80 characters are cut to 79.
TEST(UpsNxr, FieldsOutsideTheSlotReadAsNothing) {
    Rig rig(
        "[cmd-1]\nSendCmd=41\nType=UINT\nIndex=250\nLen=80\n"
        "[cmd-2]\nSendCmd=41\nType=UINT\nIndex=-5\nLen=300\n"
        "[cmd-3]\nSendCmd=41\nType=NOPE\nIndex=13\nLen=4\n");
    rig.Answer("0102");
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(std::string(79, '\0'), std::string(rig.value, 79));
    EXPECT_EQ('#', rig.value[79]) << "the 80th byte stays for the terminator";
    // A start below 0 and a length beyond the buffer together: the read still returns 0 and keeps
    // to the same 79 characters.
    ASSERT_EQ(0, rig.Read("cmd-2"));
    EXPECT_EQ('#', rig.value[79]) << "never more than 79 characters";
    ASSERT_EQ(0, rig.Read("cmd-3"));
    EXPECT_TRUE(rig.Untouched()) << "an unknown type writes nothing";
}

}  // namespace
