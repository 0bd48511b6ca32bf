// The ";"-separated text UPS against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <string>

#include "codec/CommandTable.h"
#include "comm/ReturnCodes.h"
#include "drivers/UpsDelta.h"
#include "support/TextDriverRig.h"

using namespace varnex;
using Rig = varnex::test::TextDriverRig<CUpsDelta>;

namespace {

// Every signal of the five groups, field 2, three characters.
std::string Table() {
    // The sections differ only in SendCmd, so a captured request names the signal that caused it:
    // cmd-13 sends S13. With Index=2 and Len=3, "~00D004;213" decodes to "213".
    std::string text;
    for (int n = 1; n <= 69; ++n)
        text += "[cmd-" + std::to_string(n) + "]\nSendCmd=S" + std::to_string(n) + "\nIndex=2\nLen=3\n";
    return text;
}

TEST(UpsDelta, RequestIsTheHeaderAndTheCommandText) {
    struct Case {
        const char* sendCmd;  // nullptr: no key
        std::string request;
    } cases[] = {
        {"STS", "~00P003STS"},
        {"ABCDEFGHIJKLMNOPQRSTUVWX", "~00P003ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "~00P003ABCDEFGHIJKLMNOPQRSTUVWX"},  // 24 characters at most
        {nullptr, "~00P003"},
    };
    for (const Case& c : cases) {
        // A null sendCmd leaves the key out of the section altogether, which is a different case
        // from a key with an empty value. The request is then the bare seven-character header.
        std::string table = "[cmd-1]\nIndex=2\nLen=3\n";
        if (c.sendCmd) table += std::string("SendCmd=") + c.sendCmd + "\n";
        Rig rig("delta.ini", table);
        // The count 004 covers ";123", separator included, and field 2 is the three digits after
        // it.
        rig.port->answers.push_back("~00D004;123");
        EXPECT_EQ("123", rig.ReadText("cmd-1"));
        ASSERT_EQ(1u, rig.Writes());
        EXPECT_EQ(c.request, rig.LastRequest());
        EXPECT_EQ(82, rig.port->readLengths[0]);
        EXPECT_EQ(AnswerRule::kCounted, rig.port->rules[0].kind) << "the answer ends at its count";
    }
}

// Calls the static decoder directly, so no port, clock or cache can affect the result. Counting
// from 1, the fields of this answer are "~00D014", "AB", "CD", an empty one and "EFG".
TEST(UpsDelta, FieldSplitting) {
    const std::string answer = "~00D014;AB;CD;;EFG";
    struct Case {
        int index;
        int len;
        int code;
        std::string value;  // with code 0; otherwise the value is untouched
    } cases[] = {
        {1, 7, 0, "~00D014"},       // field 1 holds the answer's header
        {0, 7, 0, "~00D014"},       // 1 or less: from the start
        {-4, 3, 0, "~00"},
        {1, 1000, 0, "~00D014"},    // Len stops at the separator
        {2, 2, 0, "AB"},
        {2, 9, 0, "AB"},            // never past the field's end
        {3, 2, 0, "CD"},
        {3, 3, 0, "CD"},
        {4, 5, 0, ""},              // an empty field: an empty text, not the next field
        {5, 3, 0, "EFG"},           // the last field ends with the answer
        {5, 1, 0, "E"},
        {5, 0, 0, ""},
        {5, -1, 0, ""},
        {6, 3, kFieldAbsent, ""},   // past the last field: a code, not the last field's text
        {7, 1, kFieldAbsent, ""},
        {2147483647, 3, kFieldAbsent, ""},
    };
    for (const Case& c : cases) {
        CommandEntry entry;
        entry.nIndex = c.index;
        entry.nLen = c.len;
        // string::copy adds no terminator. The zero fill supplies the one that ends the last
        // field.
        char stored[256] = {};
        answer.copy(stored, sizeof stored);
        char value[128];
        // The '#' fill separates a written empty text from an untouched buffer: index 4 must put a
        // terminator over the first '#', while index 6 must leave it there. The zero in the last
        // byte keeps the std::string construction below inside the array.
        std::memset(value, '#', sizeof value);
        value[sizeof value - 1] = '\0';
        EXPECT_EQ(c.code, CUpsDelta::DecodeField(entry, 0, stored, sizeof stored, value)) << c.index << "/" << c.len;
        if (c.code == 0) {
            EXPECT_EQ(c.value, std::string(value)) << c.index << "/" << c.len;
        } else {
            EXPECT_EQ('#', value[0]) << c.index << "/" << c.len;
        }
    }
}

TEST(UpsDelta, LongFieldsStopAtTheValueBuffer) {
    Rig rig("delta.ini", "[cmd-1]\nSendCmd=STS\nIndex=1\nLen=500\n");
    // The answer is 7 + 113 = 120 characters without a separator, so field 1 runs to its end.
    // Neither the separator nor Len=500 ends the copy, which leaves the 80-byte value buffer as
    // the limit.
    const std::string answer = "~00D113" + std::string(113, 'q');
    rig.port->answers.push_back(answer);
    rig.Poison();
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(answer.substr(0, 79), rig.Value()) << "82 bytes are read, 79 and the terminator reach the host";
    EXPECT_EQ(0, rig.TouchedPast80());
}

TEST(UpsDelta, PollDecisions) {
    // These signals poll on every read, even when their group already holds an answer. The other
    // numbers up to 69 are served from the group once it is filled.
    const int alwaysFresh[] = {1, 2, 13, 24, 27, 39, 49, 50};
    Rig rig("delta.ini", Table());
    // Fill every group through a signal that is not always fresh.
    for (int n : {3, 11, 25, 40, 51}) {
        rig.port->answers.push_back("~00D004;" + std::to_string(100 + n));
        ASSERT_EQ(std::to_string(100 + n), rig.ReadText(("cmd-" + std::to_string(n)).c_str()));
    }
    // Five fills cost five writes, so no group was satisfied by an answer that another group
    // received.
    EXPECT_EQ(5u, rig.Writes());
    // The clock stands still through this loop, so a poll can only come from the signal's own
    // number and not from an answer growing old.
    for (int n = 1; n <= 69; ++n) {
        bool fresh = false;
        for (int f : alwaysFresh) fresh = fresh || f == n;
        size_t before = rig.Writes();
        // An answer is queued only where a poll is expected. One queued for a cached read would
        // stay behind and be handed to a later signal's poll, shifting the values that follow.
        if (fresh) rig.port->answers.push_back("~00D004;" + std::to_string(200 + n));
        std::string signal = "cmd-" + std::to_string(n);
        std::string value = rig.ReadText(signal.c_str());
        EXPECT_EQ(fresh, rig.Writes() > before) << signal;
        if (fresh) {
            EXPECT_EQ("~00P003S" + std::to_string(n), rig.LastRequest());
            EXPECT_EQ(std::to_string(200 + n), value);
        }
    }
    // Each group decodes from its own last answer.
    EXPECT_EQ("202", rig.ReadText("cmd-10"));
    // The expected value is 200 plus the number of the signal that last polled for the group: 213
    // comes from cmd-13, and 250 below from cmd-50, which replaced the answer to cmd-49.
    EXPECT_EQ("213", rig.ReadText("cmd-23"));
    EXPECT_EQ("227", rig.ReadText("cmd-38"));
    EXPECT_EQ("239", rig.ReadText("cmd-48"));
    EXPECT_EQ("250", rig.ReadText("cmd-68"));
    EXPECT_EQ("", rig.ReadText("cmd-69")) << "no group: value untouched";
}

// cmd-11 is not one of the signals that poll on every read, so the empty group alone makes it
// send. The fill made at address 4 then serves addresses 9 and 0, which shows one cache shared by
// all three.
TEST(UpsDelta, EmptyGroupPollsWithTheSignalsOwnCommandAndAddressPlaysNoPart) {
    Rig rig("delta.ini", Table());
    rig.port->answers.push_back("~00D004;111");
    EXPECT_EQ("111", rig.ReadText("cmd-11", 4));
    EXPECT_EQ("~00P003S11", rig.LastRequest());
    EXPECT_EQ("111", rig.ReadText("cmd-12", 9));
    EXPECT_EQ("111", rig.ReadText("cmd-11", 0));
    EXPECT_EQ(1u, rig.Writes());
}

TEST(UpsDelta, FailureCodes) {
    // The request for cmd-1, "~00P003S1", is nine characters long, so a write limit of 8 loses
    // just the last one. Port 2 stands for a port that is not open; the working cases use 3.
    const varnex::test::LineFailureCase cases[] = {
        {"silent", kNothingReceived, false, -1, 3},
        {"short_write", kWriteIncomplete7, true, 8, 3},
        {"no_port", -1, true, -1, 2},
    };
    for (const auto& c : cases) {
        Rig rig("delta.ini", Table());
        rig.port->answers.push_back("~00D004;101");
        ASSERT_EQ("101", rig.ReadText("cmd-1"));
        rig.clock.Advance(1000);
        if (c.answer) rig.port->answers.push_back("~00D004;102");
        rig.port->writeLimit = c.writeLimit;
        EXPECT_EQ("#" + std::to_string(c.code), rig.ReadText("cmd-1", 1, c.port)) << c.name;
        rig.port->writeLimit = -1;
        // The failed cases may leave their answer in the queue. Unless it is dropped, the poll of
        // cmd-2 further down would get 102 instead of 103.
        rig.port->answers.clear();
        EXPECT_EQ("101", rig.ReadText("cmd-3")) << c.name;
        // 1000 + 59001 makes the first answer 60001 ms old. Had the failed poll renewed its time,
        // the age would be only 59001 ms and cmd-3 would still be served.
        rig.clock.Advance(59001);
        EXPECT_EQ("#-1", rig.ReadText("cmd-3")) << c.name;
        rig.port->answers.push_back("~00D004;103");
        EXPECT_EQ("103", rig.ReadText("cmd-2")) << c.name;
        EXPECT_EQ("103", rig.ReadText("cmd-3")) << c.name;
    }
    Rig rig("delta.ini", Table());
    int inner = 0;
    rig.port->answers.push_back("~00D004;101");
    // The nested read runs while the outer one is waiting for its answer. It uses cmd-13 because
    // that signal has to poll; a signal served from the cache would not need the port.
    rig.port->duringRead = [&] { inner = rig.Read("cmd-13"); };
    EXPECT_EQ("101", rig.ReadText("cmd-1"));
    EXPECT_EQ(kPortBusy, inner);
    EXPECT_EQ(1u, rig.Writes());
}

}  // namespace
