// The binary-bus air-conditioner end to end: the four calls of the shared
// library against the simulated unit on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>

#include "sim/models/EmersonCmModel.h"
#include "support/LineRead.h"
#include "support/SimulatedUnit.h"

using varnex::sim::EmersonCmModel;
using varnex::sim::Faults;

namespace {

// Runs the emerson_cm.ini driver against a simulated line on port 12 and compares what the host
// receives with the model's own readings. SetUp attaches the model before the first read, and each
// test builds its own fixture, so faults and switched-off units do not carry over. Values and
// codes come back through the library's reads and sets, while the model is asked directly whether
// a unit is really on.
class EmersonEndToEnd : public varnex::test::UnitOnALine<> {
protected:
    EmersonCmModel model;

    void SetUp() override { ASSERT_TRUE(Start("emerson_cm.ini", model, 12)); }
};

TEST_F(EmersonEndToEnd, ADataExchangeEndsAtItsTwentyNinthByte) {
    // Started before the read and ended right after it, so the measurement covers this one
    // exchange and not the cmd-22 read below.
    varnex::test::LineRead read(*server);
    std::string text;
    ASSERT_EQ(0, Read(2, "cmd-4", &text));
    read.End();
    EXPECT_TRUE(read.EndedAtTheAnswer());
    EXPECT_EQ(std::to_string(model.ReadingsOf(2).temperatureSetPoint), text);
    ASSERT_EQ(0, Read(2, "cmd-22", &text));
    EXPECT_EQ(std::to_string(model.ReadingsOf(2).returnTemperature), text);
    EXPECT_EQ(2u, server->RequestsServed()) << "every read talks to the unit";
}

TEST_F(EmersonEndToEnd, EveryReadSignalOfTheShippedTableReads) {
    // The numbers are listed one by one because the run from 4 to 33 has gaps at 7, 15, 21 and 29.
    for (int n : {4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27,
                  28, 30, 31, 32, 33}) {
        std::string text;
        ASSERT_EQ(0, Read(7, "cmd-" + std::to_string(n), &text)) << n;
        EXPECT_FALSE(text.empty()) << n;
    }
}

TEST_F(EmersonEndToEnd, ASetSwitchesTheUnitOffAndANakChangesNothing) {
    std::string text;
    ASSERT_EQ(0, Read(5, "cmd-6", &text));
    EXPECT_EQ("1", text);
    EXPECT_EQ(0, Set(5, "cmd-41"));
    EXPECT_FALSE(model.Units().ReadingsOf(5).on);
    ASSERT_EQ(0, Read(5, "cmd-6", &text));
    EXPECT_EQ("0", text);

    // The unit is already off at this point, so a refused cmd-40 that still took effect would show
    // up as on being true.
    Faults nak;
    nak.rtn = "15";
    model.SetFaults(nak);
    EXPECT_EQ(0, Set(5, "cmd-40")) << "the host is not told";
    EXPECT_EQ(50209, Read(5, "cmd-40")) << "a read of the control section is";
    EXPECT_FALSE(model.Units().ReadingsOf(5).on);
    model.ClearFaults();
    EXPECT_EQ(0, Set(5, "cmd-40"));
    EXPECT_TRUE(model.Units().ReadingsOf(5).on);
}

TEST_F(EmersonEndToEnd, AWrongSumIsRefused) {
    Faults bad;
    bad.badChecksum = true;
    // The fault is set for address 3 alone, so the read at address 4 shows that its neighbour on
    // the same line still answers.
    model.SetFaults(3, bad);
    EXPECT_EQ(50205, Read(3, "cmd-5"));
    std::string text;
    EXPECT_EQ(0, Read(4, "cmd-5", &text));
    EXPECT_EQ(std::to_string(model.ReadingsOf(4).humiditySetPoint), text);
    EXPECT_EQ(-1, Read(21, "cmd-5")) << "no slot for address 21";
}

}  // namespace
