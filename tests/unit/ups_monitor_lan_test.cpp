// The monitoring-adapter UPS driver against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <string>

#include "comm/ReturnCodes.h"
#include "drivers/UpsMonitorLan.h"
#include "support/TextDriverRig.h"

using namespace varnex;
using Rig = varnex::test::TextDriverRig<CUpsMonitorLan>;

namespace {

// Offsets 1 and 5 pick the two numbers of an answer such as "(101 102\r". cmd-1 to cmd-10 share
// one group although they use two commands, Q1 and QB; cmd-14 to cmd-18 form the second. cmd-9 and
// cmd-10 start at offset 255, the last byte that is stored.
const char kTable[] =
    "[cmd-1]\nSendCmd=Q1\ntype=UINT\nIndex=1\nLen=3\n"
    "[cmd-2]\nSendCmd=Q1\ntype=UINT\nIndex=5\nLen=3\n"
    "[cmd-7]\nSendCmd=QB\ntype=UINT\nIndex=1\nLen=3\n"
    "[cmd-8]\nSendCmd=QB\ntype=UINT\nIndex=5\nLen=3\n"
    "[cmd-9]\nSendCmd=QB\ntype=UINT\nIndex=255\nLen=4\n"
    "[cmd-10]\nSendCmd=QB\ntype=UINT\nIndex=255\nLen=1\n"
    "[cmd-14]\nSendCmd=QF\ntype=UINT\nIndex=1\nLen=3\n"
    "[cmd-15]\nSendCmd=QF\ntype=UINT\nIndex=5\nLen=3\n"
    "[cmd-18]\nSendCmd=QF\ntype=UINT\nIndex=5\nLen=3\n"
    "[cmd-19]\nSendCmd=QX\ntype=UINT\nIndex=1\nLen=3\n";

TEST(UpsMonitorLan, RequestAndAnswerRule) {
    Rig rig("upsmonitorlan.ini", kTable);
    rig.port->answers.push_back("(111 222\r");
    // Address 9 leaves no trace in the request, which is only the command and a CR.
    ASSERT_EQ(0, rig.Read("cmd-7", 9));
    EXPECT_EQ("QB\r", rig.LastRequest());
    EXPECT_EQ(258, rig.port->readLengths[0]);
    EXPECT_EQ(AnswerRule::kEndByte, rig.port->rules[0].kind);
    EXPECT_EQ('\r', rig.port->rules[0].value);
}

TEST(UpsMonitorLan, PollDecisions) {
    struct Step {
        const char* signal;
        const char* answer;  // non-null: the read must poll and gets this answer
        const char* value;
    } steps[] = {
        {"cmd-2", "(101 102\r", "102"},  // empty group 1: polls with Q1
        {"cmd-8", "(111 112\r", "112"},  // group 1 holds Q1's answer: cmd-8 asks with QB
        {"cmd-7", "(201 202\r", "201"},  // cmd-7 always polls
        {"cmd-8", nullptr, "202"},       // and cmd-8 right after decodes from its answer
        {"cmd-1", "(301 302\r", "301"},
        {"cmd-2", nullptr, "302"},
        {"cmd-18", "#401 402\r", "402"},  // empty group 2
        {"cmd-15", nullptr, "402"},
        {"cmd-14", "#501 502\r", "501"},
        {"cmd-18", nullptr, "502"},
        {"cmd-19", nullptr, ""},          // neither group: nothing written to the value
    };
    Rig rig("upsmonitorlan.ini", kTable);
    for (const auto& s : steps) {
        size_t before = rig.Writes();
        if (s.answer) rig.port->answers.push_back(s.answer);
        EXPECT_EQ(s.value, rig.ReadText(s.signal)) << s.signal;
        EXPECT_EQ(s.answer != nullptr, rig.Writes() > before) << s.signal;
    }
    // Requests are numbered by poll, not by step. The polls are cmd-2, cmd-8, cmd-7, cmd-1, cmd-18
    // and cmd-14, so index 4 is the first one of group 2.
    EXPECT_EQ("Q1\r", rig.port->requests[0]);
    EXPECT_EQ("QB\r", rig.port->requests[1]);
    EXPECT_EQ("QF\r", rig.port->requests[4]);
}

TEST(UpsMonitorLan, FailureCodes) {
    // The request "Q1\r" has three bytes, so a write limit of 1 stops it after the Q. Port 5 is
    // the one that is not open.
    const varnex::test::LineFailureCase cases[] = {
        {"silent", kNothingReceived, false, -1, 3},
        {"short_write", kWriteIncomplete, true, 1, 3},
        {"no_port", -1, true, -1, 5},
    };
    for (const auto& c : cases) {
        Rig rig("upsmonitorlan.ini", kTable);
        rig.port->answers.push_back("(101 102\r");
        ASSERT_EQ(0, rig.Read("cmd-1"));
        rig.clock.Advance(10000);
        EXPECT_EQ(c.code, rig.ReadMeeting("cmd-1", c.answer ? "(901 902\r" : "", c.writeLimit, 1, c.port))
            << c.name;
        EXPECT_EQ('#', rig.value[0]) << c.name;
        rig.port->answers.clear();
        EXPECT_EQ("102", rig.ReadText("cmd-2")) << c.name;
        // 10000 + 50001 puts the first answer at 60001 ms, just past the limit. If the failed poll
        // had renewed it, it would be 50001 ms old and still served.
        rig.clock.Advance(50001);
        EXPECT_EQ("#-1", rig.ReadText("cmd-2")) << c.name;
        // The second number changes from 102 to 103, so the last check can pass only if cmd-2
        // decodes the new answer.
        rig.port->answers.push_back("(101 103\r");
        EXPECT_EQ("101", rig.ReadText("cmd-1")) << c.name;
        EXPECT_EQ("103", rig.ReadText("cmd-2")) << c.name;
    }
}

TEST(UpsMonitorLan, SecondPollWhileTheFirstHoldsThePortIsBusy) {
    Rig rig("upsmonitorlan.ini", kTable);
    int inner = 0;
    rig.port->answers.push_back("(101 102\r");
    // cmd-7 polls whatever its group holds, so the nested read must ask for the port that the
    // outer read still has.
    rig.port->duringRead = [&] { inner = rig.Read("cmd-7"); };
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(kPortBusy, inner);
    EXPECT_EQ(1u, rig.Writes());
}

TEST(UpsMonitorLan, AnswersLongerThanTheBufferKeep256Bytes) {
    Rig rig("upsmonitorlan.ini", kTable);
    std::string answer(400, 'a');
    answer[0] = '#';
    // Offsets 254, 255 and 256 become x, y and z, marking both sides of the 256-byte limit: y is
    // kept and z is lost.
    answer.replace(254, 3, "xyz");
    rig.port->answers.push_back(answer);
    // cmd-7 fills the group with a QB answer, so cmd-10 and cmd-9, which use the same command,
    // decode these bytes without another poll. For cmd-9, 255 + 4 = 259 goes past the 256 stored
    // bytes.
    ASSERT_EQ(0, rig.Read("cmd-7"));
    EXPECT_EQ("y", rig.ReadText("cmd-10")) << "byte 255 is the last one kept";
    EXPECT_EQ("#50204", rig.ReadText("cmd-9")) << "four characters from byte 255 are not all kept";
}

}  // namespace
