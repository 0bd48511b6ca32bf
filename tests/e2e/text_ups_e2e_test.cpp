// The text-line and other UPS types end to end: each driver in the shared
// library against its simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/TextUpsRig.h"
#include "sim/models/CommandLineUpsModel.h"
#include "sim/models/DeltaUpsModel.h"
#include "sim/models/PresenceModel.h"
#include "sim/models/SK6000Model.h"
#include "sim/models/StatusLineUpsModel.h"
#include "sim/models/TextUps.h"

using varnex::sim::CommandLineUpsModel;
using varnex::sim::Faults;
using varnex::test::LineRead;
using varnex::test::TextUpsRig;

namespace {

TEST(SanTakEndToEnd, AWholeLineEndsTheExchangeAndEverySignalReads) {
    CommandLineUpsModel model;
    TextUpsRig rig("scantak_3c.ini", model, 21);
    ASSERT_TRUE(rig.Start());
    std::string text;
    ASSERT_EQ(0, rig.QuickRead("cmd-1", &text));
    EXPECT_EQ(varnex::sim::Fixed(varnex::sim::TextUpsStatusOf(1, 0).inputVoltage, 5, 1), text);
    rig.ReadWholeTable();
    ASSERT_EQ(0, rig.Read("cmd-14", &text));
    EXPECT_EQ("220.0", text);
    EXPECT_EQ(0, rig.Set("cmd-20"));
    // A silent unit: the window closes, the last answer still serves.
    Faults silent;
    silent.silent = true;
    model.SetFaults(silent);
    EXPECT_EQ(50203, rig.Read("cmd-1"));
    EXPECT_EQ(0, rig.Read("cmd-2"));
}

}  // namespace

namespace {

TEST(SanTakShiWeiEndToEnd, UnitsAnswerAtTheirAddressesAndEverySignalReads) {
    CommandLineUpsModel model(true);
    TextUpsRig rig("santak_shiwei.ini", model, 22);
    ASSERT_TRUE(rig.Start());
    for (int address : {1, 7, 20}) {
        std::string text;
        ASSERT_EQ(0, rig.QuickRead("cmd-1", &text, address)) << address;
        const int poll = model.Polls(address) - 1;
        EXPECT_EQ(varnex::sim::Fixed(varnex::sim::TextUpsStatusOf(address, poll).inputVoltage, 5, 1), text)
            << address;
        ASSERT_EQ(0, rig.Read("cmd-8", &text, address));
        EXPECT_EQ(address == 7 ? "1" : "0", text) << "utility failed at " << address;
        rig.ReadWholeTable(address);
    }
    EXPECT_EQ(50203, rig.Read("cmd-1", nullptr, 21)) << "no unit at 21";
}

}  // namespace

namespace {

TEST(UpsMonitorLanEndToEnd, AWholeLineEndsTheExchangeAndEverySignalReads) {
    CommandLineUpsModel model;
    TextUpsRig rig("upsmonitorlan.ini", model, 23);
    ASSERT_TRUE(rig.Start());
    std::string text;
    ASSERT_EQ(0, rig.QuickRead("cmd-7", &text));
    EXPECT_EQ(varnex::sim::Fixed(varnex::sim::TextUpsStatusOf(1, 0).batteryVoltage, 5, 1), text);
    rig.ReadWholeTable();
    ASSERT_EQ(0, rig.Read("cmd-17", &text));
    EXPECT_EQ("50.0", text);
}

}  // namespace

namespace {

TEST(SanTakQiXiangJuEndToEnd, TheUnitsOwnLinesServeEverySignal) {
    varnex::sim::StatusLineUpsModel model;
    TextUpsRig rig("santak_q4.ini", model, 24);
    ASSERT_TRUE(rig.Start());
    std::string text;
    // The listen ends with the first whole line: fewer lines go by meanwhile
    // than the unit sends in one answer window.
    const uint64_t linesBefore = rig.Server().UnpromptedSent();
    ASSERT_EQ(0, rig.Read("cmd-11", &text));
    const uint64_t lines = rig.Server().UnpromptedSent() - linesBefore;
    constexpr uint64_t kLinesInAWindow =
        varnex::CSerialPort::kAnswerWindowMs / varnex::sim::StatusLineUpsModel::kDefaultIntervalMs;
    EXPECT_LT(lines + 1, kLinesInAWindow) << "a line arrives every "
                                         << varnex::sim::StatusLineUpsModel::kDefaultIntervalMs << " ms";
    EXPECT_TRUE(text == "0" || text == "1") << text;
    rig.ReadWholeTable();
    ASSERT_EQ(0, rig.Read("cmd-21", &text));
    EXPECT_EQ("220.0", text);
    EXPECT_EQ(0u, rig.Server().RequestsServed()) << "the driver never sends";
    EXPECT_GT(rig.Server().UnpromptedSent(), 0u);
    // A unit that stops talking: the window closes on nothing.
    Faults silent;
    silent.silent = true;
    model.SetFaults(silent);
    ASSERT_TRUE(varnex::test::WaitForATurn(rig.Server())) << "the simulator never had another turn";
    // Lines it sent before it went quiet may still wait on the line: the
    // next listen takes the first of them and drops the rest.
    int first = rig.Read("cmd-11");
    EXPECT_TRUE(first == 0 || first == 50203) << first;
    EXPECT_EQ(50203, rig.Read("cmd-14"));
    EXPECT_EQ(0, rig.Read("cmd-15", &text)) << "the last line still serves";
}

}  // namespace

namespace {

TEST(UpsKeHuaEndToEnd, AWholeLineEndsTheExchangeAndEverySignalReads) {
    CommandLineUpsModel model;
    TextUpsRig rig("kehua.ini", model, 25);
    ASSERT_TRUE(rig.Start());
    std::string text;
    ASSERT_EQ(0, rig.QuickRead("cmd-32", &text));
    EXPECT_EQ("TL-2000   ", text);
    rig.ReadWholeTable();
    const uint64_t polls = rig.Server().RequestsServed();
    ASSERT_EQ(0, rig.Read("cmd-15", &text));
    EXPECT_EQ("020", text);
    EXPECT_EQ(polls, rig.Server().RequestsServed()) << "every group holds an answer: served from it";
    rig.ReadWholeTable();
}

}  // namespace

namespace {

TEST(UpsDeltaEndToEnd, AQuietLineEndsTheAnswerAndEverySignalReads) {
    varnex::sim::DeltaUpsModel model;
    TextUpsRig rig("delta.ini", model, 26);
    ASSERT_TRUE(rig.Start());
    std::string text;
    ASSERT_EQ(0, rig.QuickRead("cmd-4", &text));
    EXPECT_EQ(varnex::sim::DeltaUpsModel::Fields("STS", 0)[3].value, text);
    rig.ReadWholeTable();
    ASSERT_EQ(0, rig.Read("cmd-49", &text));
    EXPECT_EQ("0", text) << "not on battery";
    // Answers in pieces still count as one while the gaps stay short.
    Faults pieces;
    pieces.pieceSize = 8;
    pieces.pieceGapMs = 20;
    model.SetFaults(pieces);
    ASSERT_EQ(0, rig.QuickRead("cmd-27", &text));
    EXPECT_EQ(5u, text.size()) << text;
}

}  // namespace

namespace {

TEST(SK6000EndToEnd, AQuietLineEndsTheFrameAndEachAddressKeepsItsValue) {
    varnex::sim::SK6000Model model;
    TextUpsRig rig("sk6000.ini", model, 27);
    ASSERT_TRUE(rig.Start());
    std::string text;
    ASSERT_EQ(0, rig.QuickRead("cmd-1", &text, 1));
    EXPECT_EQ(std::to_string(varnex::sim::SK6000Model::ValueOf(65, 0)), text);
    for (int address : {2, 20}) rig.ReadWholeTable(address);
    EXPECT_EQ(-1, rig.Read("cmd-1", nullptr, 21));
    Faults badCheck;
    badCheck.badChecksum = true;
    model.SetFaults(badCheck);
    EXPECT_EQ(3, rig.Read("cmd-1", &text, 1));
}

}  // namespace

namespace {

TEST(UpsLinkEndToEnd, ReadsComeFromTheSamplesWithoutALineExchange) {
    varnex::sim::PresenceModel model;
    TextUpsRig rig("upslink.ini", model, 28);
    ASSERT_TRUE(rig.Start());
    std::string text;
    ASSERT_EQ(0, rig.QuickRead("cmd-1", &text));
    EXPECT_EQ("OK", text);
    rig.ReadWholeTable();
    ASSERT_EQ(0, rig.Read("cmd-5", &text));
    EXPECT_EQ("0220", text);
    EXPECT_EQ(0u, rig.Server().RequestsServed()) << "nothing is ever sent";
    // The samples serve even when the unit says nothing at all.
    Faults silent;
    silent.silent = true;
    model.SetFaults(silent);
    EXPECT_EQ(0, rig.Read("cmd-2", &text));
    EXPECT_EQ("0022", text);
}

}  // namespace

namespace {

TEST(SecUpsEndToEnd, TheInstanceHoldsItsPortAndReadsNothing) {
    varnex::sim::PresenceModel model;
    TextUpsRig rig("secups.ini", model, 29);
    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(varnex::test::SignalSections(rig.Text()).empty()) << "the shipped table holds no signals";
    EXPECT_EQ(-1, rig.QuickRead("cmd-1"));
    EXPECT_EQ(0, rig.Set("cmd-1"));
    EXPECT_EQ(0u, rig.Server().RequestsServed());
    EXPECT_EQ(0, DLL_VarnexInit("", "kehua.ini", 29, 0, 9600, 8, 0, 0, 0)) << "its port is held";
}

}  // namespace

namespace {

// How a command line's answer is taken when the unit delivers it badly: it is
// whole at its CR, whatever came in pieces, before its "(" or after it; a
// line whose CR never comes is no answer.
TEST(CommandLineEndToEnd, DeliveryFaults) {
    struct Case {
        const char* name;
        void (*set)(Faults&);
        int code;
        bool fast;  // ends well before the answer window
    } cases[] = {
        {"in_pieces", [](Faults& f) { f.pieceSize = 5; f.pieceGapMs = 30; }, 0, true},
        {"slow_unit", [](Faults& f) { f.delayMs = 400; }, 0, true},
        {"bytes_after", [](Faults& f) { f.trailing = "(999.9 999.9\r"; }, 0, true},
        {"noise_before", [](Faults& f) { f.garbage = "xx"; }, 0, true},
        {"no_end_byte", [](Faults& f) { f.truncate = 4; }, 50203, false},  // not whole when the window closes
        {"silent", [](Faults& f) { f.silent = true; }, 50203, false},
    };
    CommandLineUpsModel model;
    TextUpsRig rig("scantak_3c.ini", model, 30);
    ASSERT_TRUE(rig.Start());
    for (const Case& c : cases) {
        Faults faults;
        c.set(faults);
        model.SetFaults(faults);
        const int poll = model.Polls(1);
        std::string text;
        LineRead read(rig.Server());
        EXPECT_EQ(c.code, rig.TracedRead("cmd-1", &text, &read)) << c.name;
        if (c.fast) {
            EXPECT_TRUE(read.EndedAtTheAnswer()) << c.name;
        }
        model.ClearFaults();
        if (c.code != 0) continue;
        // cmd-1 always polls: the input voltage at 1..5.
        const std::string whole = varnex::sim::Fixed(varnex::sim::TextUpsStatusOf(1, poll).inputVoltage, 5, 1);
        EXPECT_EQ(whole, text) << c.name << ": bytes before the line's \"(\" are dropped, no field moves";
    }
}

}  // namespace
