// The YD/T group reader's data: each difference a driver may state in its
// profile, against the fake port and the manual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/PortGuard.h"
#include "drivers/YdtGroupReader.h"
#include "drivers/YdtSetCommand.h"
#include "support/FakePort.h"
#include "support/ManualClock.h"
#include "support/YdtText.h"

using namespace varnex;
using varnex::test::FakePort;
using varnex::test::ManualClock;
using varnex::test::WithLengthDigit;
using varnex::test::YdtAnswer;

namespace {

const GuardReportTexts kGuardTexts = {".\\GroupReader.cpp", 1, "create", 2, "close"};

// The defaults take the first four INFO characters as text, so most tests can compare the value
// with the INFO they queued.
CommandEntry Entry(const char* sendCmd, const char* type = "UINT", int index = 13, int len = 4,
                   int staBit = 0, int endBit = 0) {
    CommandEntry entry;
    std::strncpy(entry.szSendCmd, sendCmd, sizeof entry.szSendCmd - 1);
    std::strncpy(entry.szType, type, sizeof entry.szType - 1);
    entry.nIndex = index;
    entry.nLen = len;
    entry.nStaBit = staBit;
    entry.nEndBit = endBit;
    return entry;
}

// A driver made of nothing but a profile and a cache.
template <int Groups, int Slots>
struct ReaderRig : CDeviceBase {
    YdtDriverProfile profile;
    PortGuard guard{kGuardTexts};
    ResponseCache<Groups, Slots, 256> cache;
    FakePort* port = new FakePort();
    // The clock is not handed to the reader, yet advancing it ages the cache: it takes effect by
    // being alive in the rig.
    ManualClock clock{5000};
    char value[128];

    explicit ReaderRig(const YdtDriverProfile& p) : profile(p) {
        AddPort(3, port);
        std::memset(value, '#', sizeof value);
    }
    // Refills the whole buffer before the call, so a value left by an earlier read cannot pass for
    // a new one. A visible fill shows which bytes the reader wrote.
    int Read(const char* signal, const CommandEntry& entry, int address = 1, char fill = '\0') {
        std::memset(value, fill, sizeof value);
        DriverArgs args{"", "reader.ini", 3, address, signal, value, {}};
        return ReadYdtSignal(profile, *this, guard, cache, args, entry);
    }
    // The answer carries address 1 whatever address is polled. The shared slot test polls address
    // 2 and gets this frame accepted.
    void Answer(const std::string& info, const std::string& rtn = "00") {
        port->answers.push_back(YdtAnswer("10", 1, "2A", rtn, info));
    }
    std::string Value() const { return std::string(value, strnlen(value, sizeof value)); }
};

// Sets the header and the groups and leaves the rest at the profile's defaults, so each test
// states only the difference it is about. The profile refers to the caller's array, which has to
// outlive it.
YdtDriverProfile Base(const SignalGroup* groups, int count) {
    YdtDriverProfile p;
    p.header = {"10", "2A"};
    p.groups = groups;
    p.groupCount = count;
    return p;
}

// Group 1 stores cmd-1..4 but decodes cmd-1..3; cmd-4 is stored into both
// and decoded from group 2. Group 3: cmd-6 never polls while empty; its
// fields are fixed "BYTE" and its bits come from the entry.
const SignalGroup kGroups[] = {
    {1, 4, 4, {1, 0}, 3},
    {4, 4, 4, {4, 0}},
    {5, 8, 8, {5, 0}, 0, 6, true, "BYTE"},
};

TEST(YdtGroupReader, SignalStoredIntoTwoGroupsIsDecodedFromTheSecond) {
    ReaderRig<3, 20> rig(Base(kGroups, 3));
    rig.Answer("AAAA");
    ASSERT_EQ(0, rig.Read("cmd-4", Entry("44")));
    EXPECT_EQ("AAAA", rig.Value());
    // Group 1 holds the same answer: cmd-2 decodes it without traffic.
    ASSERT_EQ(0, rig.Read("cmd-2", Entry("41")));
    EXPECT_EQ("AAAA", rig.Value());
    // Still one request after two reads, so the second value came from the copy in group 1.
    EXPECT_EQ(1u, rig.port->requests.size());
    // cmd-1 polls and replaces group 1 only.
    rig.Answer("BBBB");
    ASSERT_EQ(0, rig.Read("cmd-1", Entry("41")));
    ASSERT_EQ(0, rig.Read("cmd-3", Entry("41")));
    EXPECT_EQ("BBBB", rig.Value());
    // cmd-4 is a poll signal: a silent poll fails and group 2 keeps its answer.
    EXPECT_EQ(kNothingReceived, rig.Read("cmd-4", Entry("44")));
    // Looks into the slot itself, since reading "cmd-4" again would poll. Slot 0 belongs to
    // address 1, and 13 skips the frame's head up to INFO.
    EXPECT_EQ("AAAA", std::string(rig.cache.Answer(1, 0) + 13, 4));
}

// A whole frame of the right address that carries less INFO than the group
// asked for needs is another request's answer (one that came late, or one
// the unit repeated): it is skipped on the line, and the answer behind it
// taken within the same window. A refusal carries no INFO and still answers.
TEST(YdtGroupReader, AFrameTooShortForTheGroupAskedIsSkipped) {
    const int infoLengths[] = {8, 12, 4};
    const char* const refused[] = {"04", nullptr};
    const YdtCheckCodes noRtn{kLengthBad, kChecksumBad, 0, {YdtCheck::kLength, YdtCheck::kChecksum, YdtCheck::kEnd}};
    auto frame = [](const std::string& info, const std::string& rtn = "00", int address = 1) {
        return YdtAnswer("10", address, "2A", rtn, info);
    };
    struct Case {
        const char* what;
        const char* signal;
        std::string line;  // what reaches the line in the read's window
        bool judgesRtn;
        int code;
        const char* value;  // cmd-N's field at 13, 4 characters
    };
    const Case cases[] = {
        {"a shorter frame before the answer", "cmd-1", frame("ABCD") + frame("12345678"), true, 0, "1234"},
        {"the shorter frame alone", "cmd-1", frame("ABCDEFG"), true, kNothingReceived, nullptr},
        {"a frame as long as the layout", "cmd-1", frame("12345678"), true, 0, "1234"},
        {"a longer frame", "cmd-1", frame("1234567890AB"), true, 0, "1234"},
        {"a signal stored twice needs the longer group's", "cmd-4", frame("ABCDEFGH") + frame("12345678ABCD"),
         true, 0, "1234"},
        {"another unit's frame, then a short one", "cmd-1", frame("ABCDEFGH", "00", 2) + frame("AB") + frame("12345678"),
         true, 0, "1234"},
        {"a refusal answers whatever was asked", "cmd-1", frame("", "04") + frame("12345678"), true, kRtnError,
         nullptr},
        {"a driver that does not judge refusals skips one", "cmd-1", frame("", "04") + frame("12345678"), false, 0,
         "1234"},
        {"the group's last signal asks as its first", "cmd-3", frame("ABCD") + frame("12345678"), true, 0, "1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        YdtDriverProfile p = Base(kGroups, 3);
        p.infoLengths = infoLengths;
        p.rtn.refused = refused;
        if (!c.judgesRtn) p.checks = noRtn;
        ReaderRig<3, 20> rig(p);
        rig.port->onTheLine = true;
        rig.port->answers.push_back(c.line);
        EXPECT_EQ(c.code, rig.Read(c.signal, Entry("41")));
        if (c.value != nullptr) {
            EXPECT_EQ(c.value, rig.Value());
        } else {
            EXPECT_TRUE(rig.cache.Empty(0, 0)) << "nothing is stored";
        }
    }
}

// Bytes before a frame's SOI are no answer: the tail of a frame whose head
// went with the purge before the request, or a stray byte. They are dropped
// as they are read, and the unit's own answer behind them taken in the same
// window, even when the tail ends in a CR and is as long as the group needs.
TEST(YdtGroupReader, BytesBeforeTheSoiAreNotTheAnswer) {
    const int infoLengths[] = {8, 12, 4};
    // A longer group's frame: its last two thirds end in the CR and are as
    // long as a frame carrying the 8 INFO characters this group needs.
    const std::string old = YdtAnswer("10", 1, "2A", "00", "ABCDEFGH98765432ABCDEFGH");
    const std::string tail = old.substr(old.size() / 3);
    const std::string own = YdtAnswer("10", 1, "2A", "00", "12345678");
    struct Case {
        const char* what;
        std::string line;
        bool echo;
        int code;
    };
    const Case cases[] = {
        {"a tail with its CR", tail + own, false, 0},
        {"a tail without its CR", tail.substr(0, tail.size() - 1) + own, false, 0},
        {"the echo, then a tail", tail + own, true, 0},
        {"a NUL and a LF", std::string(1, '\0') + "\n" + own, false, 0},
        {"a tail alone", tail, false, kNothingReceived},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        YdtDriverProfile p = Base(kGroups, 3);
        p.infoLengths = infoLengths;
        ReaderRig<3, 20> rig(p);
        rig.port->onTheLine = true;
        rig.port->echo = c.echo;
        rig.port->pieceSize = 5;
        rig.port->answers.push_back(c.line);
        EXPECT_EQ(c.code, rig.Read("cmd-1", Entry("41")));
        if (c.code == 0) {
            EXPECT_EQ("1234", rig.Value());
        } else {
            EXPECT_TRUE(rig.cache.Empty(0, 0)) << "nothing is stored";
        }
    }
}

// One slot filled by the answers of two commands (poll signals 1 and 4, each
// with the signals after it): a signal decodes only its own command's answer.
// When its own poll fails, the other command's answer left in the slot is
// not its answer: the read is refused, without traffic, until its command
// answers again. The poll decisions stay as they were.
TEST(YdtGroupReader, ASlotOfSeveralCommandsServesEachSignalItsOwnCommandsAnswer) {
    const SignalGroup twoCommands[] = {{1, 6, 6, {1, 4, 0}}};
    ReaderRig<1, 20> rig(Base(twoCommands, 1));
    auto own = [](int number) { return Entry(number < 4 ? "41" : "44"); };
    struct Step {
        int signal;
        const char* answer;  // what the unit answers a poll (nullptr: silence)
        int code;
        const char* value;   // nullptr: the buffer untouched
        bool polls;
    };
    const Step steps[] = {
        {1, "AAAA", 0, "AAAA", true},
        {2, nullptr, 0, "AAAA", false},
        {4, "BBBB", 0, "BBBB", true},
        {5, nullptr, 0, "BBBB", false},
        {2, nullptr, kNoInstance, nullptr, false},  // 41's answer was replaced by 44's
        {1, "CCCC", 0, "CCCC", true},
        {4, nullptr, kNothingReceived, nullptr, true},
        {5, nullptr, kNoInstance, nullptr, false},  // its poll failed: 41's answer is held
        {6, nullptr, kNoInstance, nullptr, false},
        {3, nullptr, 0, "CCCC", false},
        {4, "DDDD", 0, "DDDD", true},
        {6, nullptr, 0, "DDDD", false},
    };
    for (const Step& s : steps) {
        const std::string signal = "cmd-" + std::to_string(s.signal);
        SCOPED_TRACE(signal);
        if (s.answer != nullptr) rig.Answer(s.answer);
        const size_t before = rig.port->requests.size();
        EXPECT_EQ(s.code, rig.Read(signal.c_str(), own(s.signal), 1, '#'));
        EXPECT_EQ(s.polls ? before + 1 : before, rig.port->requests.size());
        if (s.value != nullptr) {
            EXPECT_EQ(s.value, rig.Value().substr(0, rig.Value().find('#')));
        } else {
            EXPECT_EQ('#', rig.value[0]) << "the buffer is left alone";
        }
    }
}

TEST(YdtGroupReader, QuietSignalNeverPollsAndGroupFixesTypeAndBits) {
    ReaderRig<3, 20> rig(Base(kGroups, 3));
    // cmd-6 with group 3 empty: no traffic, decodes the empty slot as BYTE 0.
    ASSERT_EQ(0, rig.Read("cmd-6", Entry("45", "UINT", 13, 2)));
    EXPECT_TRUE(rig.port->requests.empty());
    EXPECT_EQ("0", rig.Value());
    // cmd-7 polls while empty; its "UINT" is overridden by the group's "BYTE".
    rig.Answer("1FC4");
    ASSERT_EQ(0, rig.Read("cmd-7", Entry("45", "UINT", 13, 2)));
    // As "BYTE" the two characters "1F" become 0x1F, which is 31. The entry's own "UINT" would
    // have given the text "1F".
    EXPECT_EQ("31", rig.Value());
    // "BIT" would be the group's type only if named so: a "BIT" group below.
    const SignalGroup bitGroups[] = {{1, 8, 8, {1, 0}, 0, 0, true, "BIT"}, {9, 9, 9, {9, 0}, 0, 0, false, "BIT"}};
    ReaderRig<2, 20> bits(Base(bitGroups, 2));
    bits.Answer("C4");  // 1100 0100
    // Start 2 and end 7 give five bits, so the end bit itself is left out. The second group does
    // not take its bits from the entry, and the same 2 and 7 have no effect there.
    ASSERT_EQ(0, bits.Read("cmd-1", Entry("41", "", 13, 2, 2, 7)));
    EXPECT_EQ("10001", bits.Value());  // bits 2..6
    bits.Answer("C4");
    ASSERT_EQ(0, bits.Read("cmd-9", Entry("41", "", 13, 2, 2, 7)));
    EXPECT_EQ("0", bits.Value());  // bit 0 only
}

TEST(YdtGroupReader, SharedSlotServesEveryAddress) {
    const SignalGroup groups[] = {{1, 5, 5, {1, 0}}};
    YdtDriverProfile p = Base(groups, 1);
    // The cache of this rig has a single slot, so the address must not be used to pick one. It
    // still goes into the request: polling address 2 sends "02".
    p.sharedSlot = true;
    p.minAddress = 0;
    p.maxAddress = 255;
    ReaderRig<1, 1> rig(p);
    rig.Answer("ABCD");
    ASSERT_EQ(0, rig.Read("cmd-1", Entry("41"), 2));
    EXPECT_EQ("~10022A410000FDA5\r", rig.port->requests[0]);
    ASSERT_EQ(0, rig.Read("cmd-3", Entry("41"), 7));
    EXPECT_EQ("ABCD", rig.Value());
    EXPECT_EQ(1u, rig.port->requests.size());
    // The address range is checked for cached reads too: 256 is refused although the shared slot
    // holds a fresh answer.
    EXPECT_EQ(-1, rig.Read("cmd-3", Entry("41"), 256));
    // Staleness is for the object as a whole.
    rig.clock.Advance(60001);
    EXPECT_EQ(-1, rig.Read("cmd-3", Entry("41"), 9));
}

TEST(YdtGroupReader, NeverStaleServesOldAnswers) {
    const SignalGroup groups[] = {{1, 5, 5, {1, 0}}};
    YdtDriverProfile p = Base(groups, 1);
    p.freshMs = kNeverStale;
    ReaderRig<1, 20> rig(p);
    rig.Answer("ABCD");
    ASSERT_EQ(0, rig.Read("cmd-1", Entry("41")));
    // Ten days are 864,000,000 ms, far beyond the 60000 ms limit seen in the shared slot test. No
    // second answer is queued, so the value below can only come from the cache.
    rig.clock.Advance(10ull * 24 * 3600 * 1000);
    ASSERT_EQ(0, rig.Read("cmd-2", Entry("41")));
    EXPECT_EQ("ABCD", rig.Value());
}

TEST(YdtGroupReader, ClearValueEmptiesTheBufferEvenWhenRefused) {
    const SignalGroup groups[] = {{1, 5, 5, {1, 0}}};
    YdtDriverProfile p = Base(groups, 1);
    p.clearValue = true;
    ReaderRig<1, 20> rig(p);
    // Address 0 is refused under the default range, so the read ends without traffic. The buffer
    // is emptied all the same, 80 bytes and no more: byte 80 keeps its '#'.
    EXPECT_EQ(-1, rig.Read("cmd-2", Entry("41"), 0, '#'));
    EXPECT_EQ(std::string(80, '\0'), std::string(rig.value, 80));
    EXPECT_EQ('#', rig.value[80]);
    EXPECT_TRUE(rig.port->requests.empty());
}

// The answer checks in their order and with their codes, the RTN as text or
// as a number.
TEST(YdtGroupReader, CheckOrderAndRtnForms) {
    const SignalGroup groups[] = {{1, 5, 5, {1, 0}}};
    // The zero ends the list, so RTN 0 can never be listed as refused.
    const int hipulse[] = {1, 2, 3, 4, 5, 6, 16, 17, 19, 0};
    const int refusedOnly[] = {1, 2, 3, 4, 5, 6, 0};
    const std::string good = YdtAnswer("10", 1, "2A", "00", "ABCD");
    std::string badLength = good;
    // For four INFO characters the digit here is 'C'. CHKSUM covers it, so changing it alone
    // spoils the checksum as well. WithLengthDigit keeps the checksum right, which is why its
    // frame passes when the length is not checked.
    badLength[9] = 'D';
    std::string badBoth = badLength;
    badBoth[badBoth.size() - 2] ^= 1;

    struct Case {
        const char* what;
        YdtCheckCodes checks;
        RtnRule rtn;
        std::string answer;
        int code;
    };
    // The codes stand in the order length, checksum, RTN, and the checks run in that order unless
    // a list says otherwise. A frame with both faults shows which check ran first: 3 here, 50205
    // with the checksum in front.
    const YdtCheckCodes lengthFirst{3, 2, 2};
    const YdtCheckCodes sumFirst{50208, 50205, 0, {YdtCheck::kChecksum, YdtCheck::kLength, YdtCheck::kRtn}};
    // The list ends before naming the length check, so that check does not run and its code 0 is
    // never returned.
    const YdtCheckCodes noLength{0, 8, 9, {YdtCheck::kChecksum, YdtCheck::kRtn, YdtCheck::kEnd}};
    // The RTN is read as a decimal number. A listed one is returned as it stands, so "17" gives
    // 17, while 7 is not listed and gives 65535. With the flag off, as in the next rule, a listed
    // number gives the profile's RTN code, so "04" becomes 9.
    const RtnRule numbers{nullptr, true, hipulse, true, 65535};
    const RtnRule daikin{nullptr, true, refusedOnly, false, 0};
    const Case cases[] = {
        {"length first", lengthFirst, {nullptr}, badBoth, 3},
        {"checksum first", sumFirst, numbers, badBoth, 50205},
        {"length second", sumFirst, numbers, WithLengthDigit(good, 'D'), 50208},
        {"length not checked", noLength, daikin, WithLengthDigit(good, 'D'), 0},
        {"length checked", lengthFirst, {nullptr}, WithLengthDigit(good, 'D'), 3},
        {"numeric 17", sumFirst, numbers, YdtAnswer("10", 1, "2A", "17", "AB"), 17},
        {"numeric 07", sumFirst, numbers, YdtAnswer("10", 1, "2A", "07", "AB"), 65535},
        {"numeric A0", sumFirst, numbers, YdtAnswer("10", 1, "2A", "A0", "AB"), 0},
        {"numeric 04 as code", noLength, daikin, YdtAnswer("10", 1, "2A", "04", "AB"), 9},
        {"numeric 80 accepted", noLength, daikin, YdtAnswer("10", 1, "2A", "80", "AB"), 0},
    };
    for (const Case& c : cases) {
        YdtDriverProfile p = Base(groups, 1);
        p.checks = c.checks;
        p.rtn = c.rtn;
        ReaderRig<1, 20> rig(p);
        rig.port->answers.push_back(c.answer);
        EXPECT_EQ(c.code, rig.Read("cmd-1", Entry("41"))) << c.what;
        // An answer is stored only after it has passed the checks; a refused one leaves the slot
        // empty.
        EXPECT_EQ(c.code != 0, rig.cache.Empty(0, 0)) << c.what;
        EXPECT_FALSE(rig.guard.Busy()) << c.what;
    }
}

// Shared by every read in the program that uses this hook, so a test clears it before the read it
// wants to observe.
std::vector<std::pair<YdtFailure, int>> g_failures;
void Record(YdtFailure what, int code) { g_failures.emplace_back(what, code); }

TEST(YdtGroupReader, EveryFailureReachesTheHook) {
    const SignalGroup groups[] = {{1, 5, 5, {1, 0}}};
    YdtDriverProfile p = Base(groups, 1);
    p.onFailure = Record;
    // Length and checksum share one code on purpose, so only the failure kind passed to the hook
    // can tell the two cases apart.
    p.checks = {50205, 50205, 0};
    const int numbers[] = {4, 0};
    p.rtn = {nullptr, true, numbers, true, 65535};
    p.exchange = {50207, 50203};
    const std::string good = YdtAnswer("10", 1, "2A", "00", "ABCD");
    std::string badLength = good;
    badLength[9] = 'D';
    std::string badSum = good;
    badSum[badSum.size() - 2] ^= 1;

    struct Case {
        const char* what;
        std::string answer;
        int writeLimit;
        bool busy;
        int port;
        YdtFailure failure;
        int code;
    };
    const Case cases[] = {
        {"no port", good, -1, false, 4, YdtFailure::kNoPort, -1},
        {"busy", good, -1, true, 3, YdtFailure::kBusy, 50202},
        {"short write", good, 5, false, 3, YdtFailure::kWriteIncomplete, 50207},
        {"silence", "", -1, false, 3, YdtFailure::kNothingReceived, 50203},
        {"length", badLength, -1, false, 3, YdtFailure::kLength, 50205},
        {"checksum", badSum, -1, false, 3, YdtFailure::kChecksum, 50205},
        {"rtn", YdtAnswer("10", 1, "2A", "04", "AB"), -1, false, 3, YdtFailure::kRtn, 4},
    };
    for (const Case& c : cases) {
        ReaderRig<1, 20> rig(p);
        // The "silence" case queues nothing, so the write succeeds and the read gets no answer.
        if (!c.answer.empty()) rig.port->answers.push_back(c.answer);
        rig.port->writeLimit = c.writeLimit;
        // Holding the guard beforehand stands in for another poll in progress. It is released at
        // the end of the case, since the read that was refused never owned it.
        if (c.busy) {
            ASSERT_TRUE(rig.guard.TryTake());
        }
        g_failures.clear();
        char value[16] = {};
        DriverArgs args{"", "reader.ini", c.port, 1, "cmd-1", value, {}};
        EXPECT_EQ(c.code, ReadYdtSignal(rig.profile, rig, rig.guard, rig.cache, args, Entry("41")))
            << c.what;
        // One failure must give exactly one call, carrying the same code that the read returns.
        ASSERT_EQ(1u, g_failures.size()) << c.what;
        EXPECT_EQ(c.failure, g_failures[0].first) << c.what;
        EXPECT_EQ(c.code, g_failures[0].second) << c.what;
        if (c.busy) rig.guard.Release();
    }
    g_failures.clear();
    ReaderRig<1, 20> quiet(p);
    quiet.Answer("ABCD");
    EXPECT_EQ(0, quiet.Read("cmd-1", Entry("41")));
    EXPECT_TRUE(g_failures.empty());
}

// A request hook that sends nothing: the read still takes the guard and ends
// at once as nothing received.
int NoRequest(const YdtDriverProfile&, int, const CommandEntry&, char*, int) { return 0; }

TEST(YdtGroupReader, NoRequestTakesTheGuardAndReportsNothingReceived) {
    const SignalGroup groups[] = {{1, 5, 5, {1, 0}}};
    YdtDriverProfile p = Base(groups, 1);
    p.buildRequest = NoRequest;
    ReaderRig<1, 20> rig(p);
    // This answer must stay unread: with no request sent, the reader may not spend time waiting on
    // the port.
    rig.Answer("ABCD");
    EXPECT_EQ(kNothingReceived, rig.Read("cmd-1", Entry("41")));
    EXPECT_TRUE(rig.port->requests.empty());
    EXPECT_EQ(0, rig.port->reads);
    EXPECT_FALSE(rig.guard.Busy());
    ASSERT_TRUE(rig.guard.TryTake());
    // With the guard held the result is busy, not nothing received, so the guard is tried before
    // the empty request ends the read.
    EXPECT_EQ(kPortBusy, rig.Read("cmd-1", Entry("41")));
    rig.guard.Release();
}

TEST(YdtGroupReader, RequestForms) {
    const SignalGroup groups[] = {{1, 5, 5, {1, 0}}};
    struct Case {
        // The first member fixes CID2 and the second the INFO. With no fixed CID2 the entry's
        // command supplies it. With "41" and no INFO text, the command itself becomes the INFO:
        // "4F" gives "41E0024F", where E002 stands for two characters.
        YdtRequestForm form;
        const char* header[2];
        int address;
        const char* sendCmd;
        const char* request;
    } cases[] = {
        {{nullptr, ""}, {"26", "2A"}, 1, "41", "~26012A410000FD9F\r"},
        {{nullptr, "01"}, {"17", "2A"}, 1, "42", "~17012A42E00201FD26\r"},
        {{nullptr, "FF"}, {"20", "40"}, 1, "42", "~20014042E002FFFD10\r"},
        {{"41", nullptr}, {"20", "46"}, 1, "4F", "~20014641E0024FFD1D\r"},
        {{nullptr, ""}, {"20", "60"}, 1, "42", "~200160420000FDB1\r"},
        {{nullptr, ""}, {"20", "60"}, 1, "4", ""},  // too short: nothing sent
    };
    for (const Case& c : cases) {
        YdtDriverProfile p = Base(groups, 1);
        p.request = c.form;
        p.header = {c.header[0], c.header[1]};
        char out[64] = {};
        // A command of one character gives length 0, which the empty expected text matches.
        int n = BuildProfileRequest(p, c.address, Entry(c.sendCmd), out, sizeof out);
        EXPECT_EQ(c.request, std::string(out, static_cast<size_t>(n))) << c.sendCmd;
    }
}

TEST(YdtGroupReader, ExchangeUnderGuardForSetCommands) {
    const SignalGroup groups[] = {{1, 5, 5, {1, 0}}};
    ReaderRig<1, 20> rig(Base(groups, 1));
    char request[64];
    // The INFO is passed with its own length because it contains a NUL. The full frame has 1 + 8 +
    // 4 + 2 + 4 + 1 = 20 characters.
    int length = BuildYdtRequestRawInfo({"20", "60"}, 1, "45", "7\0", 2, request, sizeof request);
    ASSERT_EQ(20, length);
    // Cutting at the NUL keeps 14 characters, up to and including the '7', so neither CHKSUM nor
    // the end byte is sent. The exchange has to write just the length it is given.
    length = static_cast<int>(strnlen(request, sizeof request));  // cut at the NUL
    EXPECT_EQ(14, length);
    rig.Answer("ABCD");
    char reply[256];
    int n = -1;
    DriverArgs args{"", "reader.ini", 3, 1, "cmd-9", rig.value, {}};
    EXPECT_EQ(0, ExchangeUnderGuard(rig.profile, *rig.port, rig.guard, args, request, length,
                                    reply, sizeof reply, AnswerRule::EndByte('\r'), &n));
    EXPECT_EQ(YdtAnswer("10", 1, "2A", "00", "ABCD"), std::string(reply, static_cast<size_t>(n)));
    EXPECT_EQ(std::string(request, 14), rig.port->requests[0]);
    EXPECT_FALSE(rig.guard.Busy());
    // Only letting the line settle: no reply buffer.
    EXPECT_EQ(kNothingReceived, ExchangeUnderGuard(rig.profile, *rig.port, rig.guard, args,
                                                   request, length, nullptr, 0,
                                                   AnswerRule::QuietGap(), &n));
    EXPECT_EQ(2u, rig.port->requests.size());
    // Busy: nothing is sent.
    ASSERT_TRUE(rig.guard.TryTake());
    EXPECT_EQ(kPortBusy, ExchangeUnderGuard(rig.profile, *rig.port, rig.guard, args, request,
                                            length, reply, sizeof reply, AnswerRule::QuietGap(),
                                            &n));
    EXPECT_EQ(2u, rig.port->requests.size());
    rig.guard.Release();
    // The cache is untouched by set exchanges.
    EXPECT_TRUE(rig.cache.Empty(0, 0));
}

}  // namespace

namespace {

// The answer is handed on while the guard is still held, so a later poll
// cannot store before an earlier one.
TEST(YdtGroupReader, AnswerIsStoredBeforeTheGuardIsFreed) {
    const SignalGroup groups[] = {{1, 5, 5, {1, 0}}};
    ReaderRig<1, 20> rig(Base(groups, 1));
    rig.Answer("ABCD");
    char answer[kYdtMaxAnswer];
    int n = 0;
    // Starts as false, so the test also fails if the callback is never called.
    bool busyWhileStoring = false;
    DriverArgs args{"", "reader.ini", 3, 1, "cmd-1", rig.value, {}};
    // The callback runs between the checks and the release of the guard. If it ran after the
    // release, a second poll could store its newer answer first and then be overwritten by this
    // older one.
    EXPECT_EQ(0, PollYdt(rig.profile, *rig.port, rig.guard, args, Entry("41"), answer, &n,
                         [&](const char*, int) { busyWhileStoring = rig.guard.Busy(); }));
    EXPECT_TRUE(busyWhileStoring);
    EXPECT_FALSE(rig.guard.Busy());
}

}  // namespace
