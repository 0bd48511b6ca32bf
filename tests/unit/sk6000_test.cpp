// The UPS of 7-bit binary frames against a fake port and the manual clock.
#include <gtest/gtest.h>

#include <string>

#include "codec/CommandTable.h"
#include "comm/ReturnCodes.h"
#include "drivers/SK6000.h"
#include "drivers/TextLineReader.h"
#include "support/TextDriverRig.h"

using namespace varnex;
using Rig = varnex::test::TextDriverRig<CSK6000>;

namespace {

const char kTable[] = "[cmd-1]\nSendCmd=65\ntype=WORD\nIndex=1\nLen=2\n[cmd-2]\nSendCmd=66\nIndex=1\n";

// A good frame for a value at Index 1.
std::string Frame(int value, int command = 0x41) {
    std::string f(4, '\0');
    f[0] = static_cast<char>(command & 0x7F);
    f[1] = static_cast<char>((value >> 7) & 0x7F);
    f[2] = static_cast<char>(value & 0x7F);
    f[3] = static_cast<char>((f[0] + f[1] + f[2]) & 0x7F);
    return f;
}

TEST(SK6000, RequestIsTheDecimalCommandByteAndACr) {
    struct Case {
        const char* sendCmd;  // nullptr: no key
        std::string request;  // empty: nothing written
    } cases[] = {
        {"65", "\x41\r"}, {"300", "\x2C\r"}, {" 66", "\x42\r"}, {"+67", "\x43\r"},
        {"-1", "\xFF\r"}, {"65abc", "\x41\r"}, {"13", "\r\r"},
        {"0", ""}, {"256", ""}, {"abc", ""}, {nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string table = "[cmd-1]\nIndex=1\n";
        if (c.sendCmd) table += std::string("SendCmd=") + c.sendCmd + "\n";
        Rig rig("sk6000.ini", table);
        rig.port->answers.push_back(Frame(100));
        int rc = rig.Read("cmd-1");
        if (c.request.empty()) {
            EXPECT_EQ(kNothingReceived, rc) << c.sendCmd;
            EXPECT_EQ(0u, rig.Writes()) << c.sendCmd;
            EXPECT_EQ(0, rig.port->reads) << "nothing asked, nothing waited for";
            continue;
        }
        EXPECT_EQ(0, rc) << c.sendCmd;
        ASSERT_EQ(1u, rig.Writes());
        EXPECT_EQ(c.request, rig.LastRequest()) << c.sendCmd;
        EXPECT_EQ(258, rig.port->readLengths[0]);
        EXPECT_EQ(AnswerRule::kQuietGap, rig.port->rules[0].kind) << "binary frames have no end byte";
    }
}

TEST(SK6000, CheckByte) {
    struct Case {
        std::string answer;
        int code;
    } cases[] = {
        {std::string("\x01\x02\x03\x06", 4), 0},
        {std::string("\x01\x02\x03\x07", 4), CSK6000::kCheckByteBad},
        {std::string("\x7F\x7F\x7F\x7D", 4), 0},                 // the sum's low 7 bits
        {std::string("\x00\x00\x00\x00", 4), 0},
        {std::string("\x01\x02\x03\x86", 4), CSK6000::kCheckByteBad},  // a high bit in the check byte
        {std::string("\x01\x02\x03\x06\x55\x66", 6), 0},         // bytes after it are not checked
        {std::string("\x00\x00\x00", 3), CSK6000::kCheckByteBad},  // too short to hold a check byte
        {std::string("\x00", 1), CSK6000::kCheckByteBad},
    };
    for (const Case& c : cases) {
        char buffer[258] = {};
        c.answer.copy(buffer, sizeof buffer);
        EXPECT_EQ(c.code, CSK6000::CheckAnswer(buffer, static_cast<int>(c.answer.size())))
            << testing::PrintToString(c.answer);
    }
}

TEST(SK6000, SevenBitValue) {
    struct Case {
        std::string stored;
        int index;
        const char* value;
    } cases[] = {
        {std::string("\x00\x12\x34", 3), 1, "2356"},
        {std::string("\x00\x92\xB4", 3), 1, "2356"},  // only 7 bits of each byte count
        {std::string("\x00\x7F\x7F", 3), 1, "16383"},
        {std::string("\x00\xFF\xFF", 3), 1, "16383"},
        {"\x12\x34", 0, "2356"},
        {std::string("\x00\x01\x00", 3), 1, "128"},
        {std::string("\x00\x12\x34", 3), 255, "0"},   // the second byte lies past the stored answer
        {std::string("\x00\x12\x34", 3), 300, "0"},
        {std::string("\x00\x12\x34", 3), -1, "0"},
    };
    for (const Case& c : cases) {
        CommandEntry entry;
        entry.nIndex = c.index;
        char stored[256] = {};
        c.stored.copy(stored, sizeof stored);
        char value[96];
        std::memset(value, '#', sizeof value);
        EXPECT_EQ(0, CSK6000::DecodeValue(entry, 0, stored, sizeof stored, value));
        EXPECT_STREQ(c.value, value) << c.index;
    }
}

TEST(SK6000, Cmd1PollsEveryTimeOtherSignalsNever) {
    Rig rig("sk6000.ini", kTable);
    EXPECT_EQ("", rig.ReadText("cmd-2")) << "a fresh address: 0 and the value untouched";
    EXPECT_EQ(0u, rig.Writes());
    for (int k = 1; k <= 3; ++k) {
        rig.port->answers.push_back(Frame(2200 + k));
        EXPECT_EQ(std::to_string(2200 + k), rig.ReadText("cmd-1"));
    }
    EXPECT_EQ(3u, rig.Writes());
    EXPECT_EQ("", rig.ReadText("cmd-2"));
    EXPECT_EQ(3u, rig.Writes());
}

TEST(SK6000, EachAddressKeepsItsOwnAnswerAndFreshness) {
    Rig rig("sk6000.ini", kTable);
    rig.port->answers.push_back(Frame(1001));
    ASSERT_EQ("1001", rig.ReadText("cmd-1", 1));
    rig.clock.Advance(30000);
    rig.port->answers.push_back(Frame(2002));
    ASSERT_EQ("2002", rig.ReadText("cmd-1", 20));
    rig.clock.Advance(30001);
    EXPECT_EQ("#-1", rig.ReadText("cmd-2", 1)) << "address 1 is 60001 ms old";
    EXPECT_EQ("", rig.ReadText("cmd-2", 20)) << "address 20 is fresh";
    EXPECT_EQ(0u + 2, rig.Writes());
    EXPECT_EQ(1001, rig.driver.CacheForTesting().Answer(0, 0)[1] * 128 + rig.driver.CacheForTesting().Answer(0, 0)[2]);
}

TEST(SK6000, AddressesOutsideTheSlotsAreRefusedWithoutTraffic) {
    Rig rig("sk6000.ini", kTable);
    for (int address : {0, -1, 21, 255, 1 << 30}) {
        EXPECT_EQ(-1, rig.Read("cmd-1", address)) << address;
        EXPECT_EQ(-1, rig.Read("cmd-2", address)) << address;
    }
    EXPECT_EQ(0u, rig.Writes());
    EXPECT_EQ('#', rig.value[0]);
}

TEST(SK6000, FailureCodes) {
    struct Case {
        const char* name;
        int code;
        std::string answer;  // empty: silence
        int writeLimit;
        int port;
    } cases[] = {
        {"silent", kNothingReceived, "", -1, 3},
        {"short_write", kWriteIncomplete, Frame(5), 1, 3},
        {"check_byte", CSK6000::kCheckByteBad, std::string("\x41\x10\x10\x00", 4), -1, 3},
        {"short_frame", CSK6000::kCheckByteBad, std::string("\x41\x10", 2), -1, 3},
        {"no_port", -1, Frame(5), -1, 6},
    };
    for (const Case& c : cases) {
        Rig rig("sk6000.ini", kTable);
        rig.port->answers.push_back(Frame(1234));
        ASSERT_EQ("1234", rig.ReadText("cmd-1", 4));
        rig.clock.Advance(1000);
        EXPECT_EQ(c.code, rig.ReadMeeting("cmd-1", c.answer, c.writeLimit, 4, c.port)) << c.name;
        EXPECT_EQ('#', rig.value[0]) << c.name;
        rig.port->answers.clear();
        // The slot keeps its answer and stamp: stale 60000 ms after the good poll.
        rig.clock.Advance(59000);
        EXPECT_EQ("", rig.ReadText("cmd-2", 4)) << c.name;
        rig.clock.Advance(1);
        EXPECT_EQ("#-1", rig.ReadText("cmd-2", 4)) << c.name;
        rig.port->answers.push_back(Frame(1235));
        EXPECT_EQ("1235", rig.ReadText("cmd-1", 4)) << c.name << ": the guard is free again";
    }
    Rig rig("sk6000.ini", kTable);
    int inner = 0;
    rig.port->answers.push_back(Frame(7));
    rig.port->duringRead = [&] { inner = rig.Read("cmd-1", 2); };
    EXPECT_EQ("7", rig.ReadText("cmd-1", 1));
    EXPECT_EQ(kPortBusy, inner);
    EXPECT_EQ(1u, rig.Writes());
}

}  // namespace

namespace {

// A frame is binary: its first two bytes may be the very bytes of the request
// (the command byte, then a high value byte of 13). Such an answer is the
// unit's, not an echo of the request; an adapter's real echo is still skipped,
// and a frame that is bad with or without the request in front stays refused.
TEST(SK6000, AnAnswerThatBeginsLikeTheRequestIsNotAnEcho) {
    struct Case {
        std::string answer;
        bool echo;           // the adapter sends the request back first
        std::string result;  // the value, or "#code"
    } cases[] = {
        {Frame(1700), false, "1700"},  // high byte 13: the answer starts 41 0D
        {Frame(1664), false, "1664"},
        {Frame(1791), false, "1791"},
        {Frame(1700), true, "1700"},
        {Frame(1920), true, "1920"},   // behind the echo: 41 0F, whose sum with the echo would check
        {Frame(2200), false, "2200"},
        {Frame(2200), true, "2200"},
        {std::string("\x41\x0D\x05", 3), false, "#3"},      // too short even with the request
        {std::string("\x41\x0D\x05\x00", 4), false, "#3"},  // its check byte is wrong
        {std::string("\x41\x0D\x05\x00", 4), true, "#3"},
        {"", true, "#" + std::to_string(kNothingReceived)},  // the echo alone
    };
    for (const Case& c : cases) {
        Rig rig("sk6000.ini", kTable);
        rig.port->onTheLine = true;
        rig.port->echo = c.echo;
        rig.port->answers.push_back(c.answer);
        EXPECT_EQ(c.result, rig.ReadText("cmd-1")) << testing::PrintToString(c.answer) << (c.echo ? " echoed" : "");
        EXPECT_EQ(std::string("\x41\r"), rig.LastRequest());
    }
}

}  // namespace
