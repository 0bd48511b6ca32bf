// The addressed command-line UPS driver against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <string>

#include "comm/ReturnCodes.h"
#include "drivers/SanTak_ShiWei.h"
#include "support/TextDriverRig.h"

using namespace varnex;
using Rig = varnex::test::TextDriverRig<CSanTak_ShiWei>;

namespace {

// Index counts from 0 over the whole answer, its lead character included: in "(220.1 042\r" Index
// 7 with Len 3 gives 042. cmd-3 and cmd-4 have an overlong and a one-character command for the
// request test; cmd-12 and cmd-13 sit at the edge of the kept bytes.
const char kTable[] =
    "[cmd-1]\nSendCmd=Q1\ntype=UINT\nIndex=7\nLen=3\n"
    "[cmd-2]\nSendCmd=Q1\ntype=UINT\nIndex=7\nLen=3\n"
    "[cmd-3]\nSendCmd=QBATTERY\ntype=UINT\nIndex=1\nLen=5\n"
    "[cmd-4]\nSendCmd=F\ntype=UINT\nIndex=1\nLen=5\n"
    "[cmd-11]\nSendCmd=QB\ntype=UINT\nIndex=7\nLen=3\n"
    "[cmd-12]\nSendCmd=QB\ntype=UINT\nIndex=255\nLen=1\n"
    "[cmd-13]\nSendCmd=QB\ntype=UINT\nIndex=255\nLen=2\n"
    "[cmd-21]\nSendCmd=QF\ntype=UINT\nIndex=7\nLen=3\n"
    "[cmd-22]\nSendCmd=QF\ntype=UINT\nIndex=7\nLen=3\n"
    "[cmd-30]\nSendCmd=QF\ntype=UINT\nIndex=7\nLen=3\n"
    "[cmd-31]\nSendCmd=QB\ntype=UINT\nIndex=7\nLen=3\n";

// The request has fixed places: two command characters, a comma, the address as two upper-case hex
// digits, a CR. Address 20 becomes 14. A command shorter than two characters is followed by its
// own CR and then a NUL, which fill the places left over.
TEST(SanTakShiWei, RequestCarriesTwoCommandCharactersAndTheAddressDigits) {
    struct Case {
        const char* signal;
        int address;
        // A std::string built with an explicit length, because the request for cmd-5 holds a NUL
        // that would end a C string after its first byte.
        std::string request;
    } cases[] = {
        {"cmd-1", 1, "Q1,01\r"},
        {"cmd-1", 0x2A, "Q1,2A\r"},
        {"cmd-1", 20, "Q1,14\r"},
        {"cmd-1", 255, "Q1,FF\r"},
        {"cmd-1", 0x1C3, "Q1,C3\r"},                  // the low byte of the address
        {"cmd-3", 9, "QB,09\r"},                      // only the first two characters
        {"cmd-4", 1, std::string("F\r,01\r", 6)},     // a one-character command: its CR is the second
        {"cmd-5", 1, std::string("\r\0,01\r", 6)},    // no section
    };
    for (const Case& c : cases) {
        // A new driver has no stored answer, so signals that poll only for an empty group write
        // their request here too.
        Rig rig("santak_shiwei.ini", kTable);
        rig.port->answers.push_back("(220.1 042\r");
        EXPECT_EQ(0, rig.Read(c.signal, c.address)) << c.signal << " at " << c.address;
        ASSERT_EQ(1u, rig.Writes());
        EXPECT_EQ(c.request, rig.LastRequest()) << c.signal << " at " << c.address;
        EXPECT_EQ(258, rig.port->readLengths[0]);
        EXPECT_EQ(AnswerRule::kEndByte, rig.port->rules[0].kind);
        EXPECT_EQ('\r', rig.port->rules[0].value);
    }
}

TEST(SanTakShiWei, PollDecisions) {
    struct Step {
        const char* signal;
        bool polls;
        const char* value;
    } steps[] = {
        {"cmd-31", true, "031"},  // group 1 is empty: cmd-31 fetches it
        {"cmd-2", true, "032"},   // one of another command asks with its own (Q1)
        {"cmd-22", true, "031"},  // group 2 empty
        {"cmd-22", false, "031"},
        {"cmd-1", true, "001"},   // the four poll signals always poll
        {"cmd-11", true, "002"},
        {"cmd-21", true, "003"},
        {"cmd-30", true, "004"},
        {"cmd-31", false, "002"},  // decodes from the last group 1 answer (cmd-11's)
        {"cmd-2", true, "005"},    // group 1 holds QB's answer: cmd-2 asks with Q1 again
        {"cmd-22", false, "004"},
        {"cmd-32", false, nullptr},
    };
    // One driver runs through all the steps, so a row depends on the answers stored by the rows
    // above it.
    Rig rig("santak_shiwei.ini", kTable);
    int answer = 0;
    const char* const answers[] = {"(220.1 031\r", "(220.1 032\r", "(220.1 031\r", "(220.1 001\r",
                                   "(220.1 002\r", "(220.1 003\r", "(220.1 004\r", "(220.1 005\r"};
    for (const auto& s : steps) {
        size_t before = rig.Writes();
        // Only a polling step gets an answer, so the number in a value tells which poll it was
        // decoded from.
        if (s.polls) rig.port->answers.push_back(answers[answer++]);
        rig.Zero();
        ASSERT_EQ(0, rig.Read(s.signal, 3)) << s.signal;
        EXPECT_EQ(s.polls, rig.Writes() > before) << s.signal;
        if (s.value) {
            EXPECT_EQ(s.value, rig.Value()) << s.signal;
        } else {
            EXPECT_EQ("", rig.Value()) << s.signal;
        }
    }
}

// Answers are stored by group, not by address: what was read at address 5 is handed out for
// address 6 without a second request.
TEST(SanTakShiWei, OneAnswerPerGroupWhateverTheAddress) {
    Rig rig("santak_shiwei.ini", kTable);
    rig.port->answers.push_back("(220.1 005\r");
    ASSERT_EQ(0, rig.Read("cmd-1", 5));
    rig.Zero();
    EXPECT_EQ(0, rig.Read("cmd-2", 6));
    EXPECT_EQ("005", rig.Value());
    EXPECT_EQ(1u, rig.Writes());
}

// A failed poll neither replaces the stored answer nor renews its time. The last check comes 30000
// + 30001 = 60001 ms after the good poll, so the answer is refused; a stamp renewed by the failure
// would be only 30001 ms old and still serve.
TEST(SanTakShiWei, FailureCodes) {
    // The write limit of 5 is one byte short of the six in "Q1,01\r".
    const varnex::test::LineFailureCase cases[] = {
        {"silent", kNothingReceived, false, -1, 3},
        {"short_write", kWriteIncomplete7, true, 5, 3},
        {"no_port", -1, true, -1, 4},
    };
    for (const auto& c : cases) {
        Rig rig("santak_shiwei.ini", kTable);
        rig.port->answers.push_back("(220.1 042\r");
        ASSERT_EQ(0, rig.Read("cmd-1"));
        rig.clock.Advance(30000);
        EXPECT_EQ(c.code, rig.ReadMeeting("cmd-1", c.answer ? "(220.1 043\r" : "", c.writeLimit, 1, c.port))
            << c.name;
        EXPECT_EQ('#', rig.value[0]) << c.name;
        rig.Zero();
        EXPECT_EQ(0, rig.Read("cmd-2")) << c.name;
        EXPECT_EQ("042", rig.Value()) << c.name << ": the old answer serves";
        rig.clock.Advance(30001);
        EXPECT_EQ(-1, rig.Read("cmd-2")) << c.name << ": and ages from its own poll";
        rig.port->answers.push_back("(220.1 044\r");
        EXPECT_EQ(0, rig.Read("cmd-11")) << c.name << ": the guard is free again";
    }
}

// The hook starts the second read from inside the first, so no thread is needed to find the port
// taken. cmd-21 belongs to the other group and is refused all the same: the guard covers the port,
// not the group.
TEST(SanTakShiWei, SecondPollWhileTheFirstHoldsThePortIsBusy) {
    Rig rig("santak_shiwei.ini", kTable);
    int inner = 0;
    rig.port->answers.push_back("(220.1 042\r");
    rig.port->duringRead = [&] { inner = rig.Read("cmd-21"); };
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(kPortBusy, inner);
    EXPECT_EQ(1u, rig.Writes());
}

// The answer has no CR, so only its length can end it. Index 255 is the last byte kept: cmd-12
// finds the k there, while cmd-13 also needs index 256.
TEST(SanTakShiWei, OnlyTheFirst256BytesAreKept) {
    Rig rig("santak_shiwei.ini", kTable);
    std::string answer(300, 'z');
    answer[0] = '(';
    answer[255] = 'k';
    rig.port->answers.push_back(answer);
    ASSERT_EQ(0, rig.Read("cmd-11"));
    EXPECT_EQ("k", rig.ReadText("cmd-12"));
    EXPECT_EQ("#50204", rig.ReadText("cmd-13")) << "the kept bytes end inside the field";
}

}  // namespace
