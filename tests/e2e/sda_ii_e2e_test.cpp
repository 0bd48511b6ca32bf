// The STX/ETX air-conditioner end to end: the four calls of the shared
// library against the simulated unit on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>

#include "sim/models/SdaIiModel.h"
#include "support/LineRead.h"
#include "support/SimulatedUnit.h"

using varnex::sim::Faults;
using varnex::sim::SdaIiModel;

namespace {

// Drives the sda_ii.ini type on port 11 through reads, sets and spoiled sums, comparing the
// returned text with the model's readings. Reading cmd-1 fetches a status answer, and signals such
// as cmd-2 are then served from it without another request, so the order of reads decides which
// answer a value comes from. Each test starts with a fresh model.
class SdaEndToEnd : public varnex::test::UnitOnALine<> {
protected:
    SdaIiModel model;

    void SetUp() override { ASSERT_TRUE(Start("sda_ii.ini", model, 11)); }
};

TEST_F(SdaEndToEnd, AStatusExchangeServesTheOtherStatusSignals) {
    varnex::test::LineRead read(*server);
    std::string text;
    ASSERT_EQ(0, Read(3, "cmd-1", &text));
    read.End();
    EXPECT_TRUE(read.EndedAtTheAnswer()) << "the answer is whole at its 25th byte";
    EXPECT_EQ(std::to_string(model.ReadingsOf(3).returnTemperature), text);

    // The count is taken after cmd-1: cmd-2 and cmd-35 must leave it unchanged, and cmd-37 must
    // raise it by exactly one.
    const uint64_t served = server->RequestsServed();
    ASSERT_EQ(0, Read(3, "cmd-2", &text));
    EXPECT_EQ(std::to_string(model.ReadingsOf(3).returnHumidity), text);
    ASSERT_EQ(0, Read(3, "cmd-35", &text));
    EXPECT_EQ(8u, text.size());
    EXPECT_EQ(served, server->RequestsServed()) << "served from the held answer";
    ASSERT_EQ(0, Read(3, "cmd-37", &text));
    EXPECT_EQ(std::to_string(model.ReadingsOf(3).supplyTemperature), text);
    EXPECT_EQ(served + 1, server->RequestsServed());
}

TEST_F(SdaEndToEnd, EverySignalOfTheShippedTableReads) {
    for (int n = 1; n <= 42; ++n) {
        std::string text;
        ASSERT_EQ(0, Read(20, "cmd-" + std::to_string(n), &text)) << n;
        EXPECT_FALSE(text.empty()) << n;
    }
}

TEST_F(SdaEndToEnd, ASetSwitchesTheUnitOff) {
    std::string text;
    ASSERT_EQ(0, Read(9, "cmd-1"));
    ASSERT_EQ(0, Read(9, "cmd-3", &text));
    EXPECT_EQ("1", text);
    EXPECT_EQ(0, Set(9, "cmd-50"));
    EXPECT_FALSE(model.Units().ReadingsOf(9).on);
    // The neighbour at address 8 must stay on, which shows that the set did not act on it as well.
    EXPECT_TRUE(model.Units().ReadingsOf(8).on);
    // Reading cmd-1 again brings a status from after the set, so that cmd-3 goes from 1 to 0.
    ASSERT_EQ(0, Read(9, "cmd-1"));
    ASSERT_EQ(0, Read(9, "cmd-3", &text));
    EXPECT_EQ("0", text);
    EXPECT_EQ(0, Set(9, "cmd-49"));
    EXPECT_TRUE(model.Units().ReadingsOf(9).on);
}

TEST_F(SdaEndToEnd, AWrongSumCheckIsRefusedAndTheHeldAnswerServes) {
    std::string good;
    // This read succeeds before the fault is set, so address 4 already holds a good answer when
    // the later ones are refused.
    ASSERT_EQ(0, Read(4, "cmd-1", &good));
    Faults bad;
    bad.badChecksum = true;
    model.SetFaults(bad);
    EXPECT_EQ(50205, Read(4, "cmd-1"));
    EXPECT_EQ(50205, Read(4, "cmd-38"));
    model.ClearFaults();
    std::string text;
    EXPECT_EQ(0, Read(4, "cmd-2", &text));
    EXPECT_EQ(std::to_string(model.ReadingsOf(4).returnHumidity), text);
    EXPECT_EQ(-1, Read(21, "cmd-1")) << "no slot for address 21";
}

}  // namespace
