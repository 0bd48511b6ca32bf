// The telnet and COM-PORT codec on byte tables: a stream cut into reads
// anywhere gives the same data and events as in one piece, 0xFF is doubled
// and undoubled, options this line does not speak are refused, and the
// server's replies are told from its notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/ComPortOption.h"
#include "codec/Telnet.h"

using namespace varnex;
using telnet::Event;

namespace {

// Tests the telnet layer on raw bytes: the decoder that parts data from commands, the encoder, the
// option negotiation, and the COM-port commands carried in subnegotiations. B builds strings that
// may hold 0 and 255, and Show turns events into text so that a whole sequence is compared at
// once. Decoder streams run as cut in the table, byte by byte and in one piece, because the
// decoder must carry its state from one Feed to the next. In the negotiation tests Begin comes
// before Handle, since the peer's answers are judged against what was asked for.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

std::string Show(const std::vector<Event>& events) {
    std::string text;
    for (const Event& e : events) {
        // The table is indexed by Event::Kind, so its order must follow that enum; a new kind
        // without a name here would read past the end.
        static const char* const kKinds[] = {"WILL", "WONT", "DO", "DONT", "SB", "CMD"};
        text += std::string(kKinds[e.kind]) + " " + std::to_string(e.code);
        if (e.kind == Event::kSubnegotiation) {
            text += " [";
            // The cast keeps byte 255 from printing as -1 where char is signed.
            for (char c : e.payload) text += std::to_string(static_cast<unsigned char>(c)) + ",";
            text += "]";
            if (e.truncated) text += " cut";
        }
        text += "; ";
    }
    return text;
}

struct DecodeCase {
    const char* name;
    std::vector<std::string> reads;  // the stream as it arrives
    std::string data;
    std::string events;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class TelnetDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TelnetDecode, ReadsGiveTheDataAndEventsOfTheWholeStream) {
    const DecodeCase& c = GetParam();
    telnet::Decoder decoder;
    std::string data;
    std::vector<Event> events;
    for (const std::string& read : c.reads) decoder.Feed(read.data(), read.size(), &data, &events);
    EXPECT_EQ(c.data, data);
    EXPECT_EQ(c.events, Show(events));

    // The same stream a byte at a time, and in one piece.
    std::string whole;
    for (const std::string& read : c.reads) whole += read;
    telnet::Decoder byByte, inOne;
    std::string data1, data2;
    std::vector<Event> events1, events2;
    // One byte per Feed puts a cut at every possible place, also between IAC and its verb and
    // between the halves of a doubled 255.
    for (char b : whole) byByte.Feed(&b, 1, &data1, &events1);
    inOne.Feed(whole.data(), whole.size(), &data2, &events2);
    EXPECT_EQ(c.data, data1);
    EXPECT_EQ(c.events, Show(events1));
    EXPECT_EQ(c.data, data2);
    EXPECT_EQ(c.events, Show(events2));
}

const std::string kFF(1, '\xFF');

// In these streams 255 is IAC, 250 opens a subnegotiation, 240 closes it, and 251 to 254 are WILL,
// WONT, DO and DONT. When 255 | 255 255 | 255 arrives in three reads, the four bytes pair up into
// two data bytes. In 255 250 44 105 255 253 3 'z' a DO comes before the closing 240: the payload
// so far is reported as SB 44 [105,], then DO 3 follows, and 'z' is data again.
INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetDecode,
    ::testing::Values(
        DecodeCase{"plain", {"~2001\r"}, "~2001\r", ""},
        DecodeCase{"doubled IAC in the data", {B({0x10, 255, 255, 0x20})}, B({0x10, 255, 0x20}), ""},
        DecodeCase{"doubled IAC split over two reads", {B({0x01, 255}), B({255, 0x02})}, B({0x01, 255, 0x02}), ""},
        DecodeCase{"two doubled IACs, each split", {B({255}), B({255, 255}), B({255})}, B({255, 255}), ""},
        DecodeCase{"a verb split after IAC", {B({'a', 255}), B({253, 44, 'b'})}, "ab", "DO 44; "},
        DecodeCase{"a verb split before its option", {B({255, 251}), B({0})}, "", "WILL 0; "},
        DecodeCase{"ser2net's greeting",
                   {B({255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0, 255, 251, 0, 255, 253, 44})},
                   "",
                   "WILL 3; DO 3; WILL 1; DONT 1; DO 0; WILL 0; DO 44; "},
        DecodeCase{"a subnegotiation split over three reads, 0xFF doubled inside",
                   {B({'x', 255, 250, 44}), B({101, 0, 0, 255}), B({255, 0x80, 255, 240, 'y'})},
                   "xy",
                   "SB 44 [101,0,0,255,128,]; "},
        DecodeCase{"IAC SE split", {B({255, 250, 44, 112, 1, 255}), B({240})}, "", "SB 44 [112,1,]; "},
        DecodeCase{"data between two replies",
                   {B({255, 250, 44, 107, 0, 255, 240, 0x7E, 255, 255, 255, 250, 44, 112, 1, 255, 240})},
                   B({0x7E, 255}),
                   "SB 44 [107,0,]; SB 44 [112,1,]; "},
        DecodeCase{"a command inside a subnegotiation ends it",
                   {B({255, 250, 44, 105, 255, 253, 3, 'z'})},
                   "z",
                   "SB 44 [105,]; DO 3; "},
        DecodeCase{"NOP and go-ahead are events, not data", {B({'a', 255, 241, 'b', 255, 249})}, "ab",
                   "CMD 241; CMD 249; "},
        DecodeCase{"a stray SE is dropped", {B({'a', 255, 240, 'b'})}, "ab", ""},
        DecodeCase{"an over-long subnegotiation is cut",
                   {B({255, 250, 44}) + std::string(70, 'q'), B({255, 240, 'k'})},
                   "k",
                   "SB 44 [" + [] {
                       std::string s;
                       // 70 payload bytes arrive and 64 are kept; the other six are dropped and
                       // the event is marked as cut. After IAC SE the 'k' is data again. 113 is
                       // 'q'.
                       for (int i = 0; i < 64; ++i) s += "113,";
                       return s;
                   }() + "] cut; "}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
        std::string name;
        // gtest accepts only letters, digits and underscores in test names, so blanks and commas
        // become '_'. Two case names that differ only in such characters would clash.
        for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(TelnetEncode, DataAndSubnegotiationsDoubleEveryIac) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {B({255}), B({255, 255})},
        {B({0, 255, 255, 13}), B({0, 255, 255, 255, 255, 13})},
    };
    for (const Case& c : cases) {
        std::string out;
        telnet::AppendData(c.in.data(), c.in.size(), &out);
        EXPECT_EQ(c.out, out);
    }
    std::string sb;
    // The value bytes 00 FF 25 FF go out as 0, 255 255, 0x25, 255 255. The IAC before 250 and
    // before 240 stays single, because a doubled one would read as data.
    telnet::AppendSubnegotiation(telnet::kComPort, comport::Command(comport::kSetBaudRate, 0x00FF25FF), &sb);
    EXPECT_EQ(B({255, 250, 44, 1, 0, 255, 255, 0x25, 255, 255, 255, 240}), sb);
}

struct NegotiationCase {
    const char* name;
    std::vector<Event> in;
    std::string replies;
};

void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.name; }

Event V(Event::Kind kind, uint8_t option) {
    Event e;
    e.kind = kind;
    e.code = option;
    return e;
}

class TelnetNegotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetNegotiation, RepliesAsTheOptionsSay) {
    const NegotiationCase& c = GetParam();
    // The first list holds the options we offer, the second those we want from the peer. Binary is
    // in both and gives WILL 0 and DO 0; the COM-port option is only offered, so it gives WILL 44
    // alone.
    telnet::Negotiation n({telnet::kBinary, telnet::kComPort}, {telnet::kBinary});
    std::string opening;
    n.Begin(&opening);
    EXPECT_EQ(B({255, 251, 0, 255, 253, 0, 255, 251, 44}), opening);
    std::string replies;
    for (const Event& e : c.in) n.Handle(e, &replies);
    EXPECT_EQ(c.replies, replies);
}

// An event that settles our own request or changes nothing gets no reply, or two ends could go on
// answering each other. In the turned-off case DO 0 settles our WILL, the first DONT 0 changes the
// state and gets WONT 0, and the second changes nothing. In the on-again case WILL 0 settles our
// DO, WONT 0 gets DONT 0, and the next WILL 0 gets DO 0.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TelnetNegotiation,
    ::testing::Values(
        NegotiationCase{"answers to our own requests are not answered again",
                        {V(Event::kDo, 44), V(Event::kDo, 0), V(Event::kWill, 0)},
                        ""},
        NegotiationCase{"an unknown option is refused both ways",
                        {V(Event::kWill, 24), V(Event::kDo, 24)},
                        B({255, 254, 24, 255, 252, 24})},
        NegotiationCase{"echo from the server is refused", {V(Event::kWill, 1)}, B({255, 254, 1})},
        NegotiationCase{"a second DO of an option that is on is not answered",
                        {V(Event::kDo, 44), V(Event::kDo, 44)},
                        ""},
        NegotiationCase{"turned off after it was on: acknowledged once",
                        {V(Event::kDo, 0), V(Event::kDont, 0), V(Event::kDont, 0)},
                        B({255, 252, 0})},
        NegotiationCase{"turned on again by the peer after it was off",
                        {V(Event::kWill, 0), V(Event::kWont, 0), V(Event::kWill, 0)},
                        B({255, 254, 0, 255, 253, 0})},
        NegotiationCase{"WONT and DONT of options that are off need no answer",
                        {V(Event::kWont, 24), V(Event::kDont, 3)},
                        ""}));

TEST(TelnetNegotiationState, ARefusedComPortIsSeenAsRefused) {
    telnet::Negotiation n({telnet::kComPort}, {});
    std::string out;
    n.Begin(&out);
    n.Handle(V(Event::kDont, telnet::kComPort), &out);
    EXPECT_FALSE(n.OursOn(telnet::kComPort));
    EXPECT_TRUE(n.OursRefused(telnet::kComPort));
    EXPECT_EQ(B({255, 251, 44}), out) << "a refusal of our request is not answered";
}

TEST(ComPortOption, SettingsBecomeWireValuesOrAClearRefusal) {
    struct Case {
        uint32_t baud;
        int bits, parity, stop;
        bool ok;
        comport::WireSettings wire;
        const char* why;
    } cases[] = {
        {9600, 8, 0, 0, true, {9600, 8, 1, 1}, ""},
        {19200, 7, 2, 2, true, {19200, 7, 3, 2}, ""},
        {1200, 5, 4, 1, true, {1200, 5, 5, 3}, ""},
        {2400, 6, 1, 0, true, {2400, 6, 2, 1}, ""},
        {2400, 6, 3, 0, true, {2400, 6, 4, 1}, ""},
        {0, 8, 0, 0, false, {}, "baud rate 0"},
        {9600, 9, 0, 0, false, {}, "data size 9"},
        {9600, 4, 0, 0, false, {}, "data size 4"},
        {9600, 8, 5, 0, false, {}, "parity code 5"},
        {9600, 8, 0, 3, false, {}, "stop-bit code 3"},
    };
    // Data sizes 5 to 8 pass unchanged, and parity moves up by one, from 0..4 to 1..5. Stop codes
    // do not shift evenly: 0 becomes 1, 1 becomes 3 (1.5 stop bits) and 2 stays 2. So {1200, 5, 4,
    // 1} goes out with parity 5 and stop size 3.
    for (const Case& c : cases) {
        comport::WireSettings wire;
        std::string why;
        const LineSettings line{c.baud, static_cast<uint8_t>(c.bits), static_cast<uint8_t>(c.parity),
                                static_cast<uint8_t>(c.stop)};
        bool ok = comport::ToWire(line, &wire, &why);
        ASSERT_EQ(c.ok, ok) << c.baud << " " << c.bits << " " << c.parity << " " << c.stop;
        if (ok) {
            EXPECT_EQ(c.wire.baudRate, wire.baudRate);
            EXPECT_EQ(c.wire.dataSize, wire.dataSize);
            EXPECT_EQ(c.wire.parity, wire.parity);
            EXPECT_EQ(c.wire.stopSize, wire.stopSize);
        } else {
            EXPECT_NE(std::string::npos, why.find(c.why)) << why;
        }
    }
}

TEST(ComPortOption, CommandsCarryTheirValueInNetworkOrder) {
    // 9600 is 0x2580 and 115200 is 0x1C200; the baud rate takes four bytes, highest first, while
    // the other commands here carry one.
    EXPECT_EQ(B({1, 0, 0, 0x25, 0x80}), comport::Command(comport::kSetBaudRate, 9600));
    EXPECT_EQ(B({1, 0, 1, 0xC2, 0x00}), comport::Command(comport::kSetBaudRate, 115200));
    EXPECT_EQ(B({2, 7}), comport::Command(comport::kSetDataSize, 7));
    EXPECT_EQ(B({12, 1}), comport::Command(comport::kPurgeData, comport::kPurgeReceiveBuffer));
}

// A reply carries the command number plus 100: 101 answers command 1, and 0x4B00 is 19200. The
// offset alone is not enough, since 106 and 107 are notifications. The length must also fit
// exactly: five bytes for the baud rate, two for the other replies.
TEST(ComPortOption, RepliesAreToldFromEverythingElse) {
    struct Case {
        std::string payload;
        bool reply;
        uint8_t command;
        uint32_t value;
    } cases[] = {
        {B({101, 0, 0, 0x4B, 0}), true, comport::kSetBaudRate, 19200},
        {B({102, 7}), true, comport::kSetDataSize, 7},
        {B({103, 3}), true, comport::kSetParity, 3},
        {B({104, 2}), true, comport::kSetStopSize, 2},
        {B({105, 1}), true, comport::kSetControl, 1},
        {B({112, 1}), true, comport::kPurgeData, 1},
        {B({101, 0, 0, 0x4B}), false, 0, 0},     // short
        {B({102, 7, 0}), false, 0, 0},           // long
        {B({107, 0}), false, 0, 0},              // modem-state notification
        {B({106, 0x60}), false, 0, 0},           // line-state notification
        {B({100, 'a', 'b'}), false, 0, 0},       // signature
        {B({1, 0, 0, 0x25, 0x80}), false, 0, 0},  // a client's command
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        comport::Reply reply;
        // An empty payload has no first byte, so the message prints -1 instead of reading one.
        ASSERT_EQ(c.reply, comport::ParseReply(c.payload, &reply)) << static_cast<int>(c.payload.empty() ? -1 : static_cast<unsigned char>(c.payload[0]));
        if (c.reply) {
            EXPECT_EQ(c.command, reply.command);
            EXPECT_EQ(c.value, reply.value);
        }
    }
    // Describe takes wire values: even parity is 3 here but 2 in the line settings.
    EXPECT_EQ("parity even", comport::Describe(comport::kSetParity, 3));
    EXPECT_EQ("stop bits 1.5", comport::Describe(comport::kSetStopSize, 3));
}

}  // namespace
