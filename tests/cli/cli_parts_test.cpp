// The varnex command's own logic: the order a poll reads signals in, the
// address lists, the reading of a table's sections and of the library's trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/DeviceOptions.h"
#include "cli/Library.h"
#include "cli/LineRecord.h"
#include "catalog/AddressList.h"
#include "service/poll/PollOrder.h"
#include "catalog/RangeText.h"
#include "catalog/SetReply.h"
#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "service/poll/UnitCycle.h"
#include "host/DeviceManager.h"
#include "platform/Profile.h"
#include "support/AwkwardTable.h"
#include "support/TempDir.h"

namespace {

using varnex::catalog::SignalInfo;

std::vector<int> Numbers(const std::vector<SignalInfo>& signals) {
    std::vector<int> numbers;
    for (const SignalInfo& s : signals) numbers.push_back(varnex::catalog::SignalNumberOf(s.signal));
    return numbers;
}

std::vector<int> Span(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The battery monitor's shipped table: each poll signal, then what its answer serves.
TEST(PollOrder, BatteryTableNeedsOneExchangePerRequest) {
    const std::string host = std::string(VARNEX_CONFIG_DIR) + "/..";
    const varnex::catalog::TypeFacts* facts = varnex::catalog::FindTypeFacts("batteryadu.ini");
    ASSERT_NE(nullptr, facts);
    const auto order = varnex::catalog::PollOrder(*facts, varnex::catalog::TableSignals(host, "batteryadu.ini"));
    EXPECT_EQ(Join({{3}, Span(4, 58), {59, 60}, {61, 1, 2}}), Numbers(order));
}

// Where `varnex signals` places a signal: its group and the poll signal it is
// read from, by the rule the poll order follows.
TEST(SignalPlace, GroupAndPollSignalOfEachSignal) {
    varnex::catalog::TypeFacts facts;
    varnex::catalog::AnswerGroup first, second;
    first.ranges = {{1, 10}};
    first.polls = {1, 5};
    second.ranges = {{11, 20}, {25, 25}};
    second.polls = {12};
    facts.groups = {first, second};
    facts.setOnly = {30};
    // The table: signal number and SendCmd.
    std::vector<SignalInfo> table;
    for (const auto& s : std::vector<std::pair<int, std::string>>{
             {1, "41"}, {2, "41"}, {5, "42"}, {6, "42"}, {7, "43"}, {11, "E1"}, {25, "E1"}, {26, "E1"}, {30, "99"}})
        table.push_back(SignalInfo{"cmd-" + std::to_string(s.first), "", "", s.second, "", "", ""});
    struct Case {
        int signal;
        int group;
        int pollSignal;
        bool setOnly;
    } cases[] = {
        {1, 1, 1, false},   // a poll signal: its own answer
        {5, 1, 5, false},   // the group's second poll signal
        {2, 1, 1, false},   // the poll signal with its SendCmd
        {6, 1, 5, false},
        {7, 1, 1, false},   // no poll signal with its SendCmd: the group's first
        {11, 2, 0, false},  // the group's poll signal is not in the table
        {25, 2, 0, false},  // a group of two ranges
        {26, 0, 0, false},  // in no group
        {30, 0, 0, true},   // only a set uses it
    };
    for (const Case& c : cases) {
        SignalInfo signal;
        for (const SignalInfo& s : table)
            if (s.signal == "cmd-" + std::to_string(c.signal)) signal = s;
        ASSERT_FALSE(signal.signal.empty()) << c.signal;
        const auto place = varnex::catalog::PlaceOf(facts, table, signal);
        EXPECT_EQ(c.group, place.group) << c.signal;
        EXPECT_EQ(c.pollSignal, place.pollSignal) << c.signal;
        EXPECT_EQ(c.setOnly, place.setOnly) << c.signal;
    }
}

// Tables and groups as the other device types have them.
TEST(PollOrder, GroupsInTheirOrderPollSignalsFirst) {
    struct Case {
        const char* type;
        std::vector<int> table;        // the table's signals
        std::vector<std::string> cmd;  // their SendCmd, when they differ ("" elsewhere)
        std::vector<int> expected;
    } cases[] = {
        // Poll signals that are not the group's first.
        {"upsnxr.ini", Span(1, 45), {}, Join({Span(1, 15), Span(16, 40), {42, 41}, Span(43, 45)})},
        // A set-only signal is left out.
        {"daikin.ini", Span(1, 9), {}, Span(1, 8)},
        // Group order by number, not by signal: cmd-73 is group 4; a gap holds no group.
        {"upsuh31.ini", Join({Span(44, 47), Span(72, 75)}),
         {},
         {44, 45, 73, 46, 47, 74, 75, 72}},
        // Two poll signals in a group: each serves the signals of its command.
        {"delta.ini", Span(1, 6), {"A", "B", "A", "B", "B", "A"}, {1, 3, 6, 2, 4, 5}},
        // Every read polls: the signals kept from a data answer first.
        {"emerson_cm.ini", {2, 5, 7, 9}, {}, {5, 9, 2, 7}},
        // Every read polls while a group is empty: all groups' poll signals first.
        {"kehua.ini", {1, 2, 14, 15, 20, 21, 32, 33, 34, 35}, {}, {1, 14, 20, 32, 34, 2, 15, 21, 33, 35}},
        // No groups at all: the table's order.
        {"upslink.ini", {5, 2, 9}, {}, {5, 2, 9}},
        // A signal the table lacks is simply not read.
        {"m84c5z.ini", {2, 3, 4, 16, 17}, {}, {3, 2, 4, 16, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const varnex::catalog::TypeFacts* facts = varnex::catalog::FindTypeFacts(c.type);
        ASSERT_NE(nullptr, facts);
        std::vector<SignalInfo> table;
        for (size_t i = 0; i < c.table.size(); ++i)
            table.push_back(SignalInfo{"cmd-" + std::to_string(c.table[i]), "", "", c.cmd.empty() ? "" : c.cmd[i], "", "", ""});
        EXPECT_EQ(c.expected, Numbers(varnex::catalog::PollOrder(*facts, table)));
    }
}

// A unit whose first exchange gets nothing is read no further this cycle.
TEST(UnitCycle, ASilentFirstExchangeSkipsTheRestOfTheUnit) {
    struct Case {
        std::vector<int> codes;  // what each read returns, in order
        int reads;               // reads made
        int skipped;             // signals reported as skipped
        bool answered;
    };
    const Case cases[] = {
        {{50203, 0, 0, 0}, 1, 3, false},
        {{0, 50203, 0, 0}, 4, 0, true},
        {{-1, 0, 0, 0}, 4, 0, true},
        {{0, 0, 0, 0}, 4, 0, true},
    };
    std::vector<SignalInfo> order(4);
    for (size_t i = 0; i < order.size(); ++i) order[i].signal = "cmd-" + std::to_string(i + 1);
    for (const Case& c : cases) {
        int reads = 0, skipped = 0;
        std::vector<std::string> reported;
        const bool answered = varnex::catalog::ReadUnitCycle(
            order,
            [&](const std::string&, std::string* value, varnex::ReadReport*) {
                *value = "1.0";
                return c.codes[static_cast<size_t>(reads++)];
            },
            [&](const varnex::catalog::CycleRead& r) {
                reported.push_back(r.info->signal);
                if (r.skipped) {
                    ++skipped;
                    EXPECT_EQ(r.reading.code, c.codes[0]);
                }
            });
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(answered, c.answered);
        EXPECT_EQ(reported.size(), order.size());  // every signal is reported, read or skipped
    }
}

TEST(UnitCycle, StopsAtOnceWhenInterrupted) {
    std::vector<SignalInfo> order(3);
    int reads = 0, reported = 0;
    varnex::catalog::ReadUnitCycle(
        order, [&](const std::string&, std::string*, varnex::ReadReport*) { return ++reads, 0; },
        [&](const varnex::catalog::CycleRead&) { ++reported; }, [&] { return reads == 2; });
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(reported, 2);
}

TEST(UnitCycle, ReadsOnlyTheSignalsGivenInTheirOrderAndASilentFirstOfThemSkipsTheRest) {
    std::vector<SignalInfo> order(5);
    for (size_t i = 0; i < order.size(); ++i) order[i].signal = "cmd-" + std::to_string(i + 1);
    const std::vector<size_t> only = {1, 3, 4};
    for (const int first : {0, 50203}) {
        std::vector<std::string> asked, reported;
        const bool answered = varnex::catalog::ReadUnitCycle(
            order,
            [&](const std::string& signal, std::string*, varnex::ReadReport*) {
                asked.push_back(signal);
                return asked.size() == 1 ? first : 0;
            },
            [&](const varnex::catalog::CycleRead& r) {
                reported.push_back(r.reading.signal);
                EXPECT_EQ(r.info->signal, r.reading.signal);
            },
            {}, &only);
        EXPECT_EQ(reported, (std::vector<std::string>{"cmd-2", "cmd-4", "cmd-5"})) << first;
        EXPECT_EQ(answered, first == 0);
        EXPECT_EQ(asked, first == 0 ? reported : std::vector<std::string>{"cmd-2"}) << first;
    }
}

TEST(TypeFacts, EveryTypeOfTheLibraryIsDescribed) {
    const auto rows = varnex::catalog::AllTypes(std::string(VARNEX_CONFIG_DIR) + "/..");
    ASSERT_EQ(static_cast<size_t>(varnex::kDeviceTypes), rows.size());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(nullptr, varnex::catalog::FindTypeFacts(row.name));
        const auto& f = *row.facts;
        EXPECT_FALSE(f.family.empty());
        EXPECT_LE(f.firstAddress, f.lastAddress);
        EXPECT_TRUE(!f.groups.empty() || !f.groupNote.empty());
        for (const auto& group : f.groups)
            for (int poll : group.polls) EXPECT_TRUE(group.Holds(poll)) << poll;
        EXPECT_EQ(f.sets, !f.setSignal.empty());
    }
}

// The one reader of address lists (the command's --address, the simulators'
// lines, the collector's config): numbers, ranges and lists, each address once.
TEST(AddressList, TakesNumbersRangesAndListsOnly) {
    struct Case {
        const char* text;
        std::vector<int> addresses;  // empty: refused
        const char* why;             // part of the reason of a refusal
    } cases[] = {
        {"1", {1}, ""},
        {"1-3", {1, 2, 3}, ""},
        {"1,3,7", {1, 3, 7}, ""},
        {"2-4,9", {2, 3, 4, 9}, ""},
        {"7,1", {7, 1}, ""},
        {"0", {0}, ""},
        {"255", {255}, ""},
        {" 1-2 , 5 ", {1, 2, 5}, ""},
        {"", {}, "no address given"},
        {"  ", {}, "no address given"},
        {"a", {}, "\"a\" is none of these"},
        {"1 2", {}, "\"1 2\" is none of these"},
        {"+3", {}, "\"+3\" is none of these"},
        {"1-", {}, "\"1-\" is none of these"},
        {"-1", {}, "\"-1\" is none of these"},
        {"1,,2", {}, "\"\" is none of these"},
        {"1,2,", {}, "\"\" is none of these"},
        {"3-1", {}, "a range from low to high"},
        {"256", {}, "addresses run from 0 to 255"},
        {"4294967297", {}, "addresses run from 0 to 255"},  // never wrapped into range
        {"1,1", {}, "address 1 is given twice"},
        {"1-5,3", {}, "address 3 is given twice"},
        {"2-4,1-3", {}, "address 2 is given twice"},
    };
    for (const Case& c : cases) {
        std::vector<int> addresses = {99};
        std::string why;
        const bool ok = varnex::catalog::ParseAddressList(c.text, &addresses, &why);
        EXPECT_EQ(!c.addresses.empty(), ok) << '"' << c.text << "\": " << why;
        if (ok) {
            EXPECT_EQ(c.addresses, addresses) << c.text;
        } else {
            EXPECT_NE(std::string::npos, why.find(c.why)) << '"' << c.text << "\": " << why;
            EXPECT_EQ(std::vector<int>{99}, addresses) << c.text << ": a refused list leaves the addresses as they were";
        }
    }
}

// A set's reply is read in the form the type's row gives: the ACK/NAK after
// the address, the letter command's acknowledgement, or the YD/T return code.
TEST(SetReply, IsReadInTheFormOfTheTypesRow) {
    using varnex::catalog::SetVerdict;
    struct Case {
        const char* table;
        std::string reply;
        SetVerdict::Kind kind;
    } cases[] = {
        {"emerson_cm.ini", std::string("\x01\x06", 2), SetVerdict::kAccepted},
        {"emerson_cm.ini", std::string("\x01\x15", 2), SetVerdict::kRefused},
        {"emerson_cm.ini", "~20016000", SetVerdict::kRefused},
        {"sda_ii.ini", "\x02O01\x06\x03", SetVerdict::kAccepted},
        {"sda_ii.ini", "\x02O01\x15\x03", SetVerdict::kRefused},
        {"daikin.ini", "~20016000", SetVerdict::kAccepted},
        {"daikin.ini", "~20016004", SetVerdict::kRefused},
        {"daikin.ini", std::string("\x01\x06", 2), SetVerdict::kRefused},
        {"dme3000.ini", "~21016000", SetVerdict::kAccepted},
    };
    for (const Case& c : cases) {
        const SetVerdict verdict =
            varnex::catalog::JudgeSetReply(c.table, true, {varnex::catalog::LineExchange{"request", c.reply}});
        EXPECT_EQ(c.kind, verdict.kind) << c.table << ": " << verdict.meaning;
    }
}

TEST(RangeText, RunsOfConsecutiveNumbers) {
    struct Case {
        std::vector<int> numbers;
        const char* text;
    } cases[] = {
        {{}, ""},           {{5}, "5"},         {{1, 2, 3}, "1-3"},          {{1, 2, 3, 7}, "1-3,7"},
        {{1, 3, 5}, "1,3,5"}, {{2, 3, 9, 10}, "2-3,9-10"}, {{7, 1, 2}, "7,1-2"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, varnex::catalog::RangeText(c.numbers));
}

TEST(TableSignals, SectionsInNumberOrderWithGaps) {
    varnex::test::TempDir host;
    host.Write("config/t.ini",
               "; a table\n[CMD]\nScreen-count=2\n [cmd-10] \nName=Ten\nUnit=V\n[cmd-2]\nSendCmd=42\n"
               "[Cmd-3]\n[cmd-02]\n[cmd-x]\n[cmd-2]\n");
    const auto signals = varnex::catalog::TableSignals(host.path(), "t.ini");
    EXPECT_EQ((std::vector<int>{2, 3, 10}), Numbers(signals));
    ASSERT_EQ(3u, signals.size());
    EXPECT_EQ("42", signals[0].sendCmd);
    EXPECT_EQ("Ten", signals[2].name);
    EXPECT_EQ("V", signals[2].unit);
    EXPECT_TRUE(varnex::catalog::TableHasSignal(host.path(), "t.ini", "cmd-10"));
    EXPECT_FALSE(varnex::catalog::TableHasSignal(host.path(), "t.ini", "cmd-1"));
    EXPECT_FALSE(varnex::catalog::TableHasSignal(host.path(), "t.ini", "cmd-02"));
    EXPECT_TRUE(varnex::catalog::TableSignals(host.path(), "none.ini").empty());
}

// The command lists a hand-edited table's signals and their keys as the
// library reads them: the signal behind a byte order mark, each section once,
// a header with a ']' inside naming no signal.
TEST(TableSignals, AsTheLibraryReadsAnAwkwardTable) {
    varnex::test::TempDir host;
    const std::string path = host.Write("config/awkward.ini", varnex::test::AwkwardTableText());
    const auto signals = varnex::catalog::TableSignals(host.path(), "awkward.ini");
    ASSERT_EQ((std::vector<int>{1, 2, 5}), Numbers(signals));
    for (const SignalInfo& s : signals) {
        char name[64];
        varnex::platform::ProfileString(s.signal.c_str(), "Name", "", name, sizeof name, path.c_str());
        EXPECT_EQ(s.name, name) << s.signal;
    }
    EXPECT_EQ("Input voltage", signals[0].name);
    EXPECT_EQ("state", signals[1].kind);
    EXPECT_EQ("%", signals[2].unit);
    EXPECT_TRUE(varnex::catalog::TableHasSignal(host.path(), "awkward.ini", "CMD-5"));
    for (const char* missing : {"cmd-3", "cmd-4"})
        EXPECT_FALSE(varnex::catalog::TableHasSignal(host.path(), "awkward.ini", missing)) << missing;
}

TEST(LineRecord, TraceLinesBecomeExchangesOfTheirPort) {
    const std::string log =
        "Dec 22 10:00:00 trace:0 [root] port 3 addr 1 -> 4 bytes: 7E 32 30 0D |~20.|\n"
        "Dec 22 10:00:00 BatteryAdu.cpp:80 [root] something else\n"
        "Dec 22 10:00:00 trace:0 [root] port 4 addr 1 -> 2 bytes: 41 0D |A.|\n"
        "Dec 22 10:00:00 trace:0 [root] port 3 addr 1 <- 3 bytes: 7E 31 0D |~1.|\n"
        "Dec 22 10:00:01 trace:0 [root] port 3 addr 2 -> 1 bytes: 00 |.|\n"
        "Dec 22 10:00:04 trace:0 [root] port 3 addr 2 <- 0 bytes: ||\n"
        "Dec 22 10:00:05 trace:0 [root] port 3 addr 2 -> 1 bytes: 0D |.|\n";
    const auto exchanges = varnex::cli::ParseTrace(log, 3);
    ASSERT_EQ(3u, exchanges.size());
    EXPECT_EQ(std::string("~20\r"), exchanges[0].sent);
    EXPECT_EQ(std::string("~1\r"), exchanges[0].received);
    EXPECT_EQ(std::string(1, '\0'), exchanges[1].sent);
    EXPECT_EQ("", exchanges[1].received);
    EXPECT_EQ("\r", exchanges[2].sent);
    EXPECT_EQ("", exchanges[2].received);
    ASSERT_EQ(1u, varnex::cli::ParseTrace(log, 4).size());
    EXPECT_TRUE(varnex::cli::ParseTrace(log, 5).empty());
}

TEST(LineRecord, BytesShownReadably) {
    EXPECT_EQ("~20\\r\\n\\x01\\xF0\\\\a", varnex::cli::ShowBytes(std::string("~20\r\n\x01\xF0\\a")));
    EXPECT_EQ("7E 00 0D", varnex::cli::HexBytes(std::string("~\0\r", 3)));
}

}  // namespace

// The small codes mean what the type's own answer checks say; the common ones
// read the same for every type.
TEST(CodeMeaning, SmallCodesDependOnTheType) {
    struct Case {
        const char* table;
        int code;
        const char* part;
    } cases[] = {
        {"Battery2000.ini", 3, "length checksum"},
        {"sk6000.ini", 3, "check byte"},
        {"daikin.ini", 8, "CHKSUM"},
        {"daikin.ini", 9, "RTN"},
        {"ul33.ini", 3, "device return code"},
        {"daikin.ini", 50203, "nothing received"},
        {"", 60203, "CHKSUM"},
    };
    for (const Case& c : cases)
        EXPECT_NE(std::string::npos, std::string(varnex::cli::CodeMeaning(c.code, c.table)).find(c.part))
            << c.table << " " << c.code;
}
