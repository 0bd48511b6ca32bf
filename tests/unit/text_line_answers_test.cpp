// What the text-line types take for an answer when the line carries more, or
// less, than their unit's answer: a refusal, a stray LF or NUL before the
// line, a blank line, a line the window cuts before its CR, an answer with
// fewer or empty fields. Each type reads through its driver and its shipped
// table on a fake port whose bytes go through the port's answer collection;
// a poll gives the unit's line or a code, and a code never replaces the
// answer stored before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/AnswerReader.h"
#include "comm/ReturnCodes.h"
#include "drivers/SanTak.h"
#include "drivers/SanTak_QiXiangJu.h"
#include "drivers/SanTak_ShiWei.h"
#include "drivers/TextLineReader.h"
#include "drivers/UpsDelta.h"
#include "drivers/UpsKeHua.h"
#include "drivers/UpsMonitorLan.h"
#include "support/ShippedTable.h"
#include "support/TextDriverRig.h"
#include "support/TimedLine.h"

using namespace varnex;

namespace {

const std::string kNothing = "#" + std::to_string(kNothingReceived);
const std::string kAbsent = "#" + std::to_string(kFieldAbsent);

// Longer than any answer window: the bytes after it come too late.
constexpr int kAfterTheWindowMs = 10000;

// What the line carries in one exchange, and what a poll of the input
// voltage (cmd-1: Index 1, Len 5 in every shipped table) gives. A case with
// `cutAt` sends that many bytes at once and the rest after the window.
struct LineCase {
    const char* name;
    std::string bytes;
    const char* value;  // nullptr: no answer, "nothing received"
    size_t cutAt = 0;
};

// Lines are built around `line` (CR-ended); `first` says what a listening unit
// sent before it (the end of the line under way when the listen began).
std::vector<LineCase> LineCases(const std::string& first, const std::string& line) {
    return {
        {"good", first + line, "221.4"},
        {"refusal", first + "(NAK\r", nullptr},
        {"refusal_then_the_answer", first + "(NAK\r" + line, "221.4"},
        {"lf_before", first + "\n" + line, "221.4"},
        {"nul_before", first + std::string(1, '\0') + line, "221.4"},
        {"blank_line_before", first + "\r" + line, "221.4"},
        {"blank_lines_alone", first + "\r\n\r\n", nullptr},
        {"without_its_lead", first + line.substr(1), nullptr},
        {"too_short_for_the_field", first + "(22\r", nullptr},
        {"control_byte_inside", first + "(221.4 0\x01" + line.substr(9), nullptr},
        {"cr_after_the_window", first + line, nullptr, first.size() + line.size() - 1},
    };
}

// The status line of the command-line units before the test, and the one
// the unit gives under each case; their fields 2 (Index 7) and 3 differ.
const std::string kStored = "(220.3 000.0 219.6 031 50.0 2.26 28.5 00000001\r";
const std::string kLine = "(221.4 001.0 219.8 032 50.1 2.27 28.6 00000000\r";

// A command-line type whose group 1 is filled by `fill` (each read meets
// kStored), and whose cmd-1 polls on every read while cmd-2 decodes from
// group 1's answer.
template <class Driver>
void ExpectLineCases(const char* tableName, std::vector<const char*> fill) {
    const std::string table = test::ShippedTableText(tableName);
    ASSERT_FALSE(table.empty()) << tableName;
    for (const LineCase& c : LineCases("", kLine)) {
        SCOPED_TRACE(std::string(tableName) + " " + c.name);
        test::TextDriverRig<Driver> rig(tableName, table);
        rig.port->onTheLine = true;
        for (const char* signal : fill) {
            rig.port->answers.push_back(kStored);
            ASSERT_NE('#', rig.ReadText(signal)[0]) << signal;
        }
        const std::string stored = rig.ReadText("cmd-2");
        ASSERT_EQ(kStored.substr(7, 5), stored);
        const size_t polls = rig.Writes();
        rig.port->pieceSize = static_cast<int>(c.cutAt);
        rig.port->pieceGapMs = kAfterTheWindowMs;
        rig.port->answers.push_back(c.bytes);
        EXPECT_EQ(c.value != nullptr ? c.value : kNothing, rig.ReadText("cmd-1"));
        EXPECT_EQ(polls + 1, rig.Writes()) << "cmd-1 polls";
        rig.port->pieceSize = 0;
        // A poll that took no answer leaves the stored one; one that did replaced it.
        const std::string after = rig.ReadText("cmd-2");
        EXPECT_EQ(polls + 1, rig.Writes()) << "cmd-2 decodes without a poll";
        if (c.value != nullptr) {
            EXPECT_NE(stored, after);
            EXPECT_EQ(kLine.substr(7, after.size()), after);
        } else {
            EXPECT_EQ(stored, after) << "the answer stored before stays";
        }
    }
}

TEST(TextLineAnswers, ACommandLineUnitsAnswerIsAWholeStatusLineOrNone) {
    ExpectLineCases<CUpsKeHua>("kehua.ini", {"cmd-1", "cmd-14", "cmd-20", "cmd-32", "cmd-34"});
    ExpectLineCases<CSanTak>("scantak_3c.ini", {"cmd-1"});
    ExpectLineCases<CSanTak_ShiWei>("santak_shiwei.ini", {"cmd-1"});
}

TEST(TextLineAnswers, TheMonitoringAdaptersAnswerIsAWholeStatusLineOrNone) {
    // Its cmd-2 is the output voltage, at Index 13.
    const std::string table = test::ShippedTableText("upsmonitorlan.ini");
    for (const LineCase& c : LineCases("", kLine)) {
        SCOPED_TRACE(c.name);
        test::TextDriverRig<CUpsMonitorLan> rig("upsmonitorlan.ini", table);
        rig.port->onTheLine = true;
        rig.port->answers.push_back(kStored);
        ASSERT_EQ("220.3", rig.ReadText("cmd-1"));
        rig.port->pieceSize = static_cast<int>(c.cutAt);
        rig.port->pieceGapMs = kAfterTheWindowMs;
        rig.port->answers.push_back(c.bytes);
        EXPECT_EQ(c.value != nullptr ? c.value : kNothing, rig.ReadText("cmd-1"));
        EXPECT_EQ(c.value != nullptr ? "219.8" : "219.6", rig.ReadText("cmd-2"));
        EXPECT_EQ(2u, rig.Writes());
    }
}

TEST(TextLineAnswers, AListeningUnitsLineIsAWholeStatusLineOrNone) {
    // The line the unit sends by itself; cmd-11 always listens, cmd-1 and
    // cmd-2 (output voltage, Index 7) decode from group 1's line.
    const std::string stored = "(220.3 219.6 031 50.0 2.26 28.5 00000001 054.2 100 0031 02.1 0369 220.0 50.0\r";
    const std::string line = "(221.4 219.8 032 50.1 2.27 28.6 00000000 054.3 099 0030 02.2 0370 220.0 50.0\r";
    const std::string table = test::ShippedTableText("santak_q4.ini");
    // A listen drops what was under way when it began: each case starts after a line end.
    for (const LineCase& c : LineCases("0\r", line)) {
        SCOPED_TRACE(c.name);
        test::TextDriverRig<CSanTak_QiXiangJu> rig("santak_q4.ini", table);
        rig.port->onTheLine = true;
        // Every group filled: cmd-11, cmd-14 and cmd-22 always listen.
        for (const char* signal : {"cmd-11", "cmd-14", "cmd-22"}) {
            rig.port->answers.push_back("\r" + stored);
            ASSERT_NE('#', rig.ReadText(signal)[0]) << signal;
        }
        ASSERT_EQ("220.3", rig.ReadText("cmd-1"));
        rig.port->pieceSize = static_cast<int>(c.cutAt);
        rig.port->pieceGapMs = kAfterTheWindowMs;
        rig.port->answers.push_back(c.bytes);
        EXPECT_EQ(c.value != nullptr ? "0" : kNothing, rig.ReadText("cmd-11"));
        EXPECT_EQ(c.value != nullptr ? c.value : "220.3", rig.ReadText("cmd-1"));
        EXPECT_EQ(c.value != nullptr ? "219.8" : "219.6", rig.ReadText("cmd-2"));
        EXPECT_EQ(0u, rig.Writes());
    }
}

// The signals of a group that two commands share (status and battery), by
// the shipped table: the battery command's poll signal, a battery field at
// Index 7 (Len 3) and a status field.
struct SharedGroup {
    const char* battery;
    const char* batteryField;
    const char* statusField;
    std::string statusValue;  // the status field of kStored
};

// What a read of one command's field gives while the group holds the other
// command's answer: its own command's answer, asked for now, or a code; never
// the other answer's characters at its place.
template <class Driver>
void ExpectOwnCommandsAnswer(const char* tableName, const SharedGroup& g) {
    const std::string table = test::ShippedTableText(tableName);
    ASSERT_FALSE(table.empty()) << tableName;
    const std::string battery = "(054.2 100 0046 24\r";
    const LineCase failures[] = {
        {"refusal", "NAK\r", nullptr},
        {"refusal_with_lead", "(NAK\r", nullptr},
        {"silence", "", nullptr},
        {"cr_after_the_window", battery, nullptr, battery.size() - 1},
    };
    for (const LineCase& c : failures) {
        SCOPED_TRACE(std::string(tableName) + " " + c.name);
        test::TextDriverRig<Driver> rig(tableName, table);
        rig.port->onTheLine = true;
        rig.port->answers.push_back(kStored);
        ASSERT_EQ("220.3", rig.ReadText("cmd-1"));
        // The battery command gets no answer: the group still holds the status line.
        rig.port->pieceSize = static_cast<int>(c.cutAt);
        rig.port->pieceGapMs = kAfterTheWindowMs;
        rig.port->answers.push_back(c.bytes);
        EXPECT_EQ(kNothing, rig.ReadText(g.battery));
        rig.port->pieceSize = 0;
        // Its field is not read from the status line ("000" at Index 7): it asks for its own.
        rig.port->answers.push_back(battery);
        EXPECT_EQ("100", rig.ReadText(g.batteryField));
        EXPECT_EQ(3u, rig.Writes());
        // And the other way: the group holds the battery line, the status unit is silent.
        rig.port->answers.push_back("");
        EXPECT_EQ(kNothing, rig.ReadText(g.statusField));
        EXPECT_EQ(4u, rig.Writes());
        rig.port->answers.push_back(kStored);
        EXPECT_EQ(g.statusValue, rig.ReadText(g.statusField));
        rig.port->answers.push_back(battery);
        EXPECT_EQ("100", rig.ReadText(g.batteryField)) << "asks again, the group held the status line";
        EXPECT_EQ(6u, rig.Writes());
    }
}

TEST(TextLineAnswers, InAGroupTwoCommandsShareASignalReadsOnlyItsOwnCommandsAnswer) {
    ExpectOwnCommandsAnswer<CUpsMonitorLan>("upsmonitorlan.ini", {"cmd-7", "cmd-8", "cmd-2", "219.6"});
    ExpectOwnCommandsAnswer<CSanTak_ShiWei>("santak_shiwei.ini", {"cmd-11", "cmd-12", "cmd-2", "000.0"});
}

TEST(TextLineAnswers, AFieldTheUnitLeftEmptyReadsEmptyAndNoLaterFieldIsReadFromItsColumn) {
    // The battery line by the monitoring adapter's table: cmd-7 (Index 1,
    // Len 5) polls, cmd-8 (7, 3), cmd-9 (11, 4) and cmd-10 (16, 2) decode.
    const std::string table = test::ShippedTableText("upsmonitorlan.ini");
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> values;  // cmd-7 .. cmd-10: the value, or the code
    } cases[] = {
        {"every_field", "(054.2 100 0046 24\r", {"054.2", "100", "0046", "24"}},
        {"charge_sent_as_nothing", "(054.2  0046 24\r", {"054.2", "", kAbsent, kAbsent}},
        {"charge_sent_as_blanks", "(054.2     0046 24\r", {"054.2", "", kAbsent, kAbsent}},
        {"first_field_empty", "( 100 0046 24\r", {"", kAbsent, kAbsent, kAbsent}},
        {"last_field_empty", "(054.2 100 0046 \r", {"054.2", "100", "0046", kAbsent}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TextDriverRig<CUpsMonitorLan> rig("upsmonitorlan.ini", table);
        rig.port->onTheLine = true;
        rig.port->answers.push_back(c.line);
        const char* const signals[] = {"cmd-7", "cmd-8", "cmd-9", "cmd-10"};
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(c.values[i], rig.ReadText(signals[i])) << signals[i];
        EXPECT_EQ(1u, rig.Writes());
    }
    // A line of texts pads them with blanks of its own: those are no empty field.
    test::TextDriverRig<CUpsKeHua> rig("kehua.ini", test::ShippedTableText("kehua.ini"));
    rig.port->onTheLine = true;
    rig.port->answers.push_back("#VARNEX-SIM      TL-3000    V1.07     \r");
    EXPECT_EQ("TL-3000   ", rig.ReadText("cmd-32"));
}

// The ";"-separated unit's status answer: its header counts the characters
// after it.
std::string DeltaAnswer(const std::string& fields) {
    char count[8];
    std::snprintf(count, sizeof count, "%03d", static_cast<int>(fields.size()));
    return std::string("~00D") + count + fields;
}

TEST(TextLineAnswers, ADeltaFieldIsItsOwnTextOrACode) {
    // cmd-1 .. cmd-10 are fields 2 .. 11 of the STS answer: output mode,
    // battery state, input frequency and voltage, output frequency, voltage
    // and current, load (Len 3), temperature (Len 4), bypass frequency (Len 4).
    const std::string table = test::ShippedTableText("delta.ini");
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<const char*, std::string>> reads;  // signal, value or code
    } cases[] = {
        {"a_two_digit_load_stops_at_its_separator", DeltaAnswer(";0;0;50.0;220.0;50.0;219.6;6.2;45;28.5;50.0"),
         {{"cmd-8", "45"}, {"cmd-9", "28.5"}, {"cmd-10", "50.0"}}},
        {"fewer_fields_than_the_table_names", DeltaAnswer(";0;0;50.0;220.0;50.0;219.6;6.2;45"),
         {{"cmd-8", "45"}, {"cmd-9", kAbsent}, {"cmd-10", kAbsent}}},
        {"an_empty_field", DeltaAnswer(";0;0;50.0;220.0;50.0;219.6;6.2;;28.5;50.0"),
         {{"cmd-8", ""}, {"cmd-9", "28.5"}}},
        {"an_empty_last_field", DeltaAnswer(";0;0;50.0;220.0;50.0;219.6;6.2;45;28.5;"),
         {{"cmd-9", "28.5"}, {"cmd-10", ""}}},
        {"lf_before", "\n" + DeltaAnswer(";0;0;50.0;220.0;50.0;219.6;6.2;45;28.5;50.0"),
         {{"cmd-3", "50.0"}, {"cmd-8", "45"}}},
        {"nul_before", std::string(1, '\0') + DeltaAnswer(";0;0;50.0;220.0;50.0;219.6;6.2;45;28.5;50.0"),
         {{"cmd-3", "50.0"}, {"cmd-8", "45"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TextDriverRig<CUpsDelta> rig("delta.ini", table);
        rig.port->onTheLine = true;
        rig.port->answers.push_back(c.bytes);
        ASSERT_EQ("0", rig.ReadText("cmd-1"));
        for (const auto& read : c.reads) EXPECT_EQ(read.second, rig.ReadText(read.first)) << read.first;
        EXPECT_EQ(1u, rig.Writes());
    }
}

TEST(TextLineAnswers, WhatIsNoDeltaAnswerLeavesTheStoredOne) {
    const std::string table = test::ShippedTableText("delta.ini");
    const std::string good = DeltaAnswer(";0;0;50.0;220.0;50.0;219.6;6.2;45;28.5;50.0");
    struct Case {
        std::string bytes;
        // When the good answer follows at once: taken behind bytes that
        // begin no answer; a header that ends only at a quiet gap, or a
        // count that runs into the next answer, takes it along and gives none.
        std::string thenGood;
    } cases[] = {
        {"no header at all;1;1", "0"},
        {"~00Dxyz;1;1", kNothing},
        {DeltaAnswer(";1;1;50.0;22").substr(0, 12), kNothing},  // cut short of its count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        test::TextDriverRig<CUpsDelta> rig("delta.ini", table);
        rig.port->onTheLine = true;
        rig.port->answers.push_back(DeltaAnswer(";2;0;50.0;220.0;50.0;219.6;6.2;44;28.5;50.0"));
        ASSERT_EQ("2", rig.ReadText("cmd-1"));
        rig.port->answers.push_back(c.bytes);
        EXPECT_EQ(kNothing, rig.ReadText("cmd-1"));
        EXPECT_EQ("44", rig.ReadText("cmd-8")) << "the answer stored before stays";
        rig.port->answers.push_back(c.bytes + good);
        EXPECT_EQ(c.thenGood, rig.ReadText("cmd-1"));
        EXPECT_EQ(c.thenGood == "0" ? "45" : "44", rig.ReadText("cmd-8"));
    }
}

// The form test as the port's collection applies it, with an echoing adapter.
TEST(TextLineAnswers, TheCollectionDropsWhatPrecedesTheLeadAndSkipsLinesWithoutTheForm) {
    const std::string request = "Q1\r";
    const AnswerRule rule = StatusLineRule().Holding(6).SkippingEcho(request.data(), 3);
    struct Case {
        const char* name;
        std::string bytes;
        std::string answer;
    } cases[] = {
        {"echo_then_the_line", request + kLine, kLine},
        {"lf_then_echo_then_the_line", "\n" + request + kLine, kLine},
        {"echo_then_nul_then_the_line", request + std::string(1, '\0') + kLine, kLine},
        {"refusal_behind_the_echo", request + "(NAK\r", ""},
        {"a_line_too_short_then_the_line", "(22 3\r" + kLine, kLine},
        {"hash_lead", "\r#220.0 020 048.0 50.0\r", "#220.0 020 048.0 50.0\r"},
        {"only_stray_bytes", std::string("\n\0\r\n", 4), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TimedLine line;
        line.Add(1, c.bytes);
        char buffer[128];
        int n = CollectAnswer(line, buffer, static_cast<int>(sizeof buffer), rule, AnswerTiming{0, 3000, 100}, nullptr);
        EXPECT_EQ(c.answer, std::string(buffer, static_cast<size_t>(n > 0 ? n : 0)));
        EXPECT_EQ(AnswerHasForm(rule, buffer, n), n > 0);
    }
}

}  // namespace
