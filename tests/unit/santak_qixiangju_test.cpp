// The UPS that sends its status line by itself, against a fake port and the
// manual clock: the driver only ever listens.
#include <gtest/gtest.h>

#include <string>

#include "comm/ReturnCodes.h"
#include "drivers/SanTak_QiXiangJu.h"
#include "support/TextDriverRig.h"

using namespace varnex;
using Rig = varnex::test::TextDriverRig<CSanTak_QiXiangJu>;

namespace {

// Every signal shows the line's number at 1..3.
std::string Table() {
    std::string text;
    for (int n = 1; n <= 29; ++n)
        text += "[cmd-" + std::to_string(n) + "]\nSendCmd=Q1\ntype=UINT\nIndex=1\nLen=3\n";
    return text;
}

std::string Line(int k) {
    char text[32];
    std::snprintf(text, sizeof text, "(%03d 220.1\r", k);
    return text;
}

TEST(SanTakQiXiangJu, ListensWithoutWritingUntilTheLineEnds) {
    Rig rig("santak_q4.ini", Table());
    rig.port->answers.push_back(Line(7));
    EXPECT_EQ("007", rig.ReadText("cmd-11"));
    EXPECT_EQ(0u, rig.Writes()) << "nothing is ever sent";
    ASSERT_EQ(1, rig.port->reads);
    EXPECT_EQ(82, rig.port->readLengths[0]);
    EXPECT_EQ(AnswerRule::kNextLine, rig.port->rules[0].kind);
    EXPECT_EQ('\r', rig.port->rules[0].value);
}

TEST(SanTakQiXiangJu, ListenDecisions) {
    struct Step {
        const char* signal;
        bool listens;
        const char* value;
    } steps[] = {
        {"cmd-27", false, "#50204"},  // group 3 empty, but cmd-27 never listens by itself
        {"cmd-28", false, "#50204"},
        {"cmd-5", true, "001"},   // group 1 empty
        {"cmd-5", false, "001"},
        {"cmd-1", true, "002"},   // group 1 is there, group 3 is not: cmd-1 still listens
        {"cmd-6", false, "002"},  // and its line went to group 1
        {"cmd-27", false, "#50204"},
        {"cmd-26", true, "003"},  // group 3 empty: cmd-19..cmd-26 listen
        {"cmd-27", false, "003"},
        {"cmd-1", false, "002"},  // every group it watches is there now
        {"cmd-11", true, "004"},  // the three that always listen
        {"cmd-14", true, "005"},
        {"cmd-22", true, "006"},
        {"cmd-11", true, "007"},
        {"cmd-2", false, "007"},
        {"cmd-18", false, "005"},
        {"cmd-28", false, "006"},
        {"cmd-19", false, "006"},
        {"cmd-29", false, ""},    // no group
    };
    Rig rig("santak_q4.ini", Table());
    int line = 0;
    for (const auto& s : steps) {
        int before = rig.port->reads;
        if (s.listens) rig.port->answers.push_back(Line(++line));
        EXPECT_EQ(s.value, rig.ReadText(s.signal)) << s.signal;
        EXPECT_EQ(s.listens, rig.port->reads > before) << s.signal;
    }
    EXPECT_EQ(0u, rig.Writes());
}

TEST(SanTakQiXiangJu, FailureCodes) {
    Rig rig("santak_q4.ini", Table());
    rig.port->answers.push_back(Line(1));
    ASSERT_EQ("001", rig.ReadText("cmd-11"));
    rig.clock.Advance(20000);
    // Nothing heard within the window.
    EXPECT_EQ("#50203", rig.ReadText("cmd-11"));
    EXPECT_EQ("001", rig.ReadText("cmd-12")) << "the last line still serves";
    // Another port number.
    EXPECT_EQ(-1, rig.Read("cmd-11", 1, 9));
    // The port held by a listen in progress.
    int inner = 0;
    rig.port->answers.push_back(Line(2));
    rig.port->duringRead = [&] { inner = rig.Read("cmd-14"); };
    EXPECT_EQ("002", rig.ReadText("cmd-11"));
    EXPECT_EQ(kPortBusy, inner);
    // Stale 60000 ms after the last line.
    rig.clock.Advance(60001);
    EXPECT_EQ("#-1", rig.ReadText("cmd-12"));
    rig.port->answers.push_back(Line(3));
    EXPECT_EQ("003", rig.ReadText("cmd-11"));
    EXPECT_EQ("003", rig.ReadText("cmd-12"));
}

TEST(SanTakQiXiangJu, OnlyEightyTwoBytesAreKept) {
    Rig rig("santak_q4.ini", "[cmd-1]\ntype=UINT\nIndex=78\nLen=4\n[cmd-2]\ntype=UINT\nIndex=78\nLen=10\n");
    rig.port->answers.push_back(std::string(78, '(') + "abcdefgh\r");
    EXPECT_EQ("abcd", rig.ReadText("cmd-1"));
    EXPECT_EQ("#50204", rig.ReadText("cmd-2")) << "the kept bytes end inside the field";
}

}  // namespace
