// The UPS polled with short text commands, against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <string>

#include "comm/ReturnCodes.h"
#include "drivers/UpsKeHua.h"
#include "support/TextDriverRig.h"

using namespace varnex;
using Rig = varnex::test::TextDriverRig<CUpsKeHua>;

namespace {

// Every group's signals: the first shows characters 1..3, the others 5..7.
std::string Table() {
    std::string text;
    // The first signal of each of the five groups. These poll on every read, and a different Index
    // makes their values easy to tell from those of the cached signals.
    const int firsts[] = {1, 14, 20, 32, 34};
    for (int n = 1; n <= 43; ++n) {
        bool first = false;
        for (int f : firsts) first = first || f == n;
        text += "[cmd-" + std::to_string(n) + "]\nSendCmd=C" + std::to_string(n) + "\nIndex=" +
                (first ? "1" : "5") + "\nLen=3\n";
    }
    // Four command characters, one more than a request carries. The section has no Index or Len
    // because only its request is looked at.
    text += "[cmd-50]\nSendCmd=QBVX\n";
    return text;
}

// Offset 0 is the parenthesis, 1 to 3 the first number, 4 the space and 5 to 7 the second:
// Answer(4) is "(104 504\r". The offsets hold while both numbers keep three digits.
std::string Answer(int k) { return "(" + std::to_string(100 + k) + " " + std::to_string(500 + k) + "\r"; }

TEST(UpsKeHua, RequestIsAtMostThreeCommandCharactersAndACr) {
    struct Case {
        const char* signal;
        const char* request;
    } cases[] = {{"cmd-1", "C1\r"}, {"cmd-34", "C34\r"}, {"cmd-50", "QBV\r"}, {"cmd-60", "\r"}};
    // Each case gets a new rig, whose empty groups make any signal poll. That is why cmd-60, which
    // has no section in the table, still sends a lone CR.
    for (const Case& c : cases) {
        Rig rig("kehua.ini", Table());
        rig.port->answers.push_back(Answer(0));
        rig.Read(c.signal);
        ASSERT_EQ(1u, rig.Writes()) << c.signal;
        EXPECT_EQ(c.request, rig.LastRequest()) << c.signal;
        EXPECT_EQ(258, rig.port->readLengths[0]);
        EXPECT_EQ(AnswerRule::kEndByte, rig.port->rules[0].kind);
        EXPECT_EQ('\r', rig.port->rules[0].value);
    }
}

// The decision to poll looks at all five groups, but an answer is stored only in the group of the
// signal that was read. A filled group is therefore polled again and again until the last empty
// one has its answer.
TEST(UpsKeHua, EveryReadPollsWhileAnyGroupIsEmpty) {
    struct Step {
        const char* signal;
        bool polls;
        const char* value;
    } steps[] = {
        {"cmd-5", true, "501"},    // new driver: polls, answer goes to group 1
        {"cmd-6", true, "502"},    // still polls: four groups are empty
        {"cmd-33", true, "503"},   // group 4
        {"cmd-43", true, "#-1"},   // polls too, but belongs to no group
        {"cmd-15", true, "505"},   // group 2
        {"cmd-21", true, "506"},   // group 3
        {"cmd-6", true, "507"},
        {"cmd-35", true, "508"},   // group 5: now every group has an answer
        {"cmd-6", false, "507"},
        {"cmd-15", false, "505"},
        {"cmd-33", false, "503"},
        {"cmd-14", true, "109"},   // first signals always poll
        {"cmd-15", false, "509"},
        {"cmd-1", true, "110"},
        {"cmd-32", true, "111"},
        {"cmd-33", false, "511"},
        {"cmd-43", false, "#-1"},
        {"cmd-0", false, "#-1"},
    };
    Rig rig("kehua.ini", Table());
    int k = 0;
    for (const auto& s : steps) {
        size_t before = rig.Writes();
        // k counts the polls, so a value tells which exchange it came from. The fourth answer goes
        // to cmd-43 and is kept nowhere: cmd-33 later still shows 503, from the third.
        if (s.polls) rig.port->answers.push_back(Answer(++k));
        EXPECT_EQ(s.value, rig.ReadText(s.signal)) << s.signal;
        EXPECT_EQ(s.polls, rig.Writes() > before) << s.signal;
        if (s.polls && rig.Writes() > before) {
            // Skipping the four characters of "cmd-" leaves the signal's number, which is also the
            // number in its SendCmd.
            EXPECT_EQ("C" + std::string(s.signal + 4) + "\r", rig.LastRequest()) << s.signal;
        }
    }
}

TEST(UpsKeHua, RawCopiesStayInsideTheAnswerAndTheValueBuffer) {
    // The sections probe the edges of the 256 stored bytes. 250 + 6 ends exactly at 256 and fits,
    // 250 + 10 does not, and Index 256 starts one past the last byte. For cmd-6 the sum of Index
    // and Len does not fit in an int, so a plain addition could not be relied on to reject it.
    Rig rig("kehua.ini",
            "[cmd-1]\nSendCmd=Q1\nIndex=0\nLen=200\n"
            "[cmd-2]\nIndex=250\nLen=6\n"
            "[cmd-3]\nIndex=-2\nLen=4\n"
            "[cmd-4]\nIndex=1\nLen=0\n"
            "[cmd-5]\nIndex=256\nLen=3\n"
            "[cmd-6]\nIndex=2147483647\nLen=2147483647\n"
            "[cmd-7]\nIndex=250\nLen=10\n"
            "[cmd-14]\nSendCmd=Q1\n[cmd-20]\nSendCmd=Q1\n[cmd-32]\nSendCmd=Q1\n[cmd-34]\nSendCmd=Q1\n");
    // 300 characters without a CR, so the end byte never cuts the answer short and the storage
    // limit decides. The letter at offset i is 'a' + i % 26, which makes the six from offset 250
    // "qrstuv".
    std::string answer = "(";
    for (int i = 1; i < 300; ++i) answer += static_cast<char>('a' + i % 26);
    // All five groups have to be filled, or the later reads would poll instead of decoding the
    // stored bytes. cmd-1 comes last so that its value is still in the buffer for the checks after
    // the loop.
    for (const char* signal : {"cmd-14", "cmd-20", "cmd-32", "cmd-34", "cmd-1"}) {
        rig.port->answers.push_back(answer);
        rig.Poison();
        ASSERT_EQ(0, rig.Read(signal));
    }
    // Len 200 from the start: 79 characters and the terminator, nothing past 80 bytes.
    EXPECT_EQ(answer.substr(0, 79), rig.Value());
    EXPECT_EQ(0, rig.TouchedPast80());
    EXPECT_EQ(answer.substr(250, 6), rig.ReadText("cmd-2")) << "the last characters of the 256 stored bytes";
    EXPECT_EQ("", rig.ReadText("cmd-4")) << "Len 0: an empty text";
    // A field that is not inside the stored bytes: a code, the value untouched.
    for (const char* signal : {"cmd-3", "cmd-5", "cmd-6", "cmd-7"}) {
        rig.Poison();
        EXPECT_EQ(kFieldAbsent, rig.Read(signal)) << signal;
        EXPECT_EQ('#', rig.value[0]) << signal;
    }
    EXPECT_EQ(5u, rig.Writes());
}

TEST(UpsKeHua, FailureCodes) {
    const varnex::test::LineFailureCase cases[] = {
        {"silent", kNothingReceived, false, -1, 3},
        {"short_write", kWriteIncomplete, true, 2, 3},
        {"no_port", -1, true, -1, 8},
    };
    for (const auto& c : cases) {
        Rig rig("kehua.ini", Table());
        // Filling only the first group would not do: with another one empty, cmd-2 would poll
        // below instead of showing what the cache holds.
        for (const char* signal : {"cmd-1", "cmd-14", "cmd-20", "cmd-32", "cmd-34"}) {
            rig.port->answers.push_back(Answer(1));
            ASSERT_EQ(0, rig.Read(signal));
        }
        rig.clock.Advance(1000);
        // The request "C1\r" has three bytes, so the write limit of 2 in the short_write case
        // drops the CR.
        if (c.answer) rig.port->answers.push_back(Answer(2));
        rig.port->writeLimit = c.writeLimit;
        EXPECT_EQ("#" + std::to_string(c.code), rig.ReadText("cmd-1", 1, c.port)) << c.name;
        rig.port->writeLimit = -1;
        rig.port->answers.clear();
        EXPECT_EQ("501", rig.ReadText("cmd-2")) << c.name;
        // 1000 + 59000 puts the answer at exactly 60000 ms, which is still served; one more
        // millisecond makes it stale. The failed poll in between did not restart the age.
        rig.clock.Advance(59000);
        EXPECT_EQ("501", rig.ReadText("cmd-2")) << c.name;
        rig.clock.Advance(1);
        // A stale answer does not make cmd-2 poll. It reports -1 until a signal that does poll,
        // such as cmd-1 below, brings a new answer.
        EXPECT_EQ("#-1", rig.ReadText("cmd-2")) << c.name;
        rig.port->answers.push_back(Answer(3));
        EXPECT_EQ("103", rig.ReadText("cmd-1")) << c.name;
    }
}

TEST(UpsKeHua, SecondPollWhileTheFirstHoldsThePortIsBusy) {
    Rig rig("kehua.ini", Table());
    int inner = 0;
    rig.port->answers.push_back(Answer(1));
    // cmd-14 belongs to another group than cmd-1 and is still refused, so the guard covers the
    // port and not a single group.
    rig.port->duringRead = [&] { inner = rig.Read("cmd-14"); };
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(kPortBusy, inner);
    EXPECT_EQ(1u, rig.Writes());
}

TEST(UpsKeHua, AddressPlaysNoPart) {
    Rig rig("kehua.ini", Table());
    for (const char* signal : {"cmd-1", "cmd-14", "cmd-20", "cmd-32", "cmd-34"}) {
        rig.port->answers.push_back(Answer(4));
        ASSERT_EQ(0, rig.Read(signal, 1));
    }
    // The groups were filled at address 1, yet addresses 0 and 250 are served from them without a
    // sixth write.
    rig.Zero();
    EXPECT_EQ(0, rig.Read("cmd-2", 0));
    EXPECT_EQ("504", rig.Value());
    EXPECT_EQ(0, rig.Read("cmd-3", 250));
    EXPECT_EQ(5u, rig.Writes());
}

}  // namespace
