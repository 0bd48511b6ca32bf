// The text-line and other UPS types end to end: each driver in the shared
// library against its simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/TextUpsRig.h"
#include "sim/models/CommandLineUpsModel.h"
#include "sim/models/TextUps.h"

using varnex::sim::CommandLineUpsModel;
using varnex::sim::Faults;
using varnex::test::TextUpsRig;

namespace {

constexpr long kWellBeforeTheWindow = 1500;

TEST(SanTakEndToEnd, AWholeLineEndsTheExchangeAndEverySignalReads) {
    CommandLineUpsModel model;
    TextUpsRig rig("scantak_3c.ini", model, 21);
    ASSERT_TRUE(rig.Start());
    std::string text;
    long ms = 0;
    ASSERT_EQ(0, rig.TimedRead("cmd-1", &text, &ms));
    EXPECT_LT(ms, kWellBeforeTheWindow);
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
