// The air-conditioners and the second battery monitor end to end: the four
// calls of the shared library against each simulated type on a
// pseudo-terminal, with the shipped command tables.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/ShippedTables.h"
#include "support/LineRead.h"
#include "support/SimulatedUnit.h"

using varnex::sim::AirUnits;
using varnex::sim::DaikinModel;
using varnex::sim::DataMate3000Model;
using varnex::sim::PtyServer;
using varnex::test::ShippedTable;

namespace {

// Looks a table up by its file name. An unknown name marks the test as failed but does not stop
// it: a reference must be returned, so the first table stands in and later checks run against that
// one.
const ShippedTable& TableNamed(const std::string& name) {
    for (const ShippedTable& t : varnex::test::ShippedTables())
        if (name == t.name) return t;
    ADD_FAILURE() << "no table " << name;
    return varnex::test::ShippedTables().front();
}

// Puts one simulated type on a line and runs the shared tests below against it. The parameter is
// the table's file name. The fixtures further down derive from this one to add tests for a single
// type.
class AirEndToEnd : public varnex::test::UnitOnALine<::testing::TestWithParam<const char*>> {
protected:
    std::unique_ptr<varnex::sim::DeviceModel> model;

    void SetUp() override { Start(GetParam()); }
    // Hides the base class's Start, which is why the call inside is qualified. The model has to
    // exist first, because the unit is started on a reference to it. A failed ASSERT here leaves
    // only this function, but a fatal failure during SetUp also keeps the test body from running.
    void Start(const std::string& name) {
        model = TableNamed(name).makeModel();
        ASSERT_TRUE(SimulatedUnit::Start(name, *model, 11));
    }
};

// Compares each value with what the table entry computes from the same model, so no readings are
// written down here. Signals go in ascending number because some are decoded from an answer that
// an earlier signal fetched. The first failed read ends the test, since the reads after it could
// depend on it.
TEST_P(AirEndToEnd, ACycleReadsEverySignalOfTheShippedTable) {
    const ShippedTable& t = TableNamed(table);
    for (int address : {1, 4, 13, 20}) {
        // Twice in order, as a host polls: every signal finds the answer it decodes from.
        for (int cycle = 0; cycle < 2; ++cycle) {
            for (int n = 1; n <= t.readSignals; ++n) {
                const std::string signal = "cmd-" + std::to_string(n);
                std::string text;
                ASSERT_EQ(0, Read(address, signal, &text)) << signal << " at " << address;
                EXPECT_EQ(t.expected(*model, address, n), text)
                    << signal << " at " << address << ", cycle " << cycle + 1;
            }
        }
    }
}

TEST_P(AirEndToEnd, OneExchangeServesItsGroupAndEndsEarly) {
    varnex::test::LineRead read(*server);
    ASSERT_EQ(0, Read(2, "cmd-1"));
    read.End();
    EXPECT_TRUE(read.EndedAtTheAnswer()) << "the answer ends at its CR";
    // The count runs from the start of the server, and each test has a server of its own, so 1 is
    // exactly the request made by cmd-1.
    EXPECT_EQ(1u, server->RequestsServed());
    EXPECT_EQ(0, Read(2, "cmd-2"));
    // Address 20 is read in the cycle test and 21 fails here, so the addresses served end at 20.
    // Address 0 is refused with the same -1.
    EXPECT_EQ(-1, Read(21, "cmd-1")) << "no slot for address 21";
    EXPECT_EQ(-1, Read(0, "cmd-1"));
}

// The simulator's frame faults, and the code each type gives for them.
TEST_P(AirEndToEnd, FrameFaultsGiveTheTypesOwnCodes) {
    // One row for each type: the signal whose read goes out on the line, then the code expected
    // for a wrong checksum, a wrong length and a return code of 04. A 0 means the read succeeds
    // despite the fault.
    struct Codes {
        const char* table;
        const char* pollSignal;
        int checksum, length, rtn04;
    };
    const Codes all[] = {
        {"daikin.ini", "cmd-1", 8, 0, 9},  // LENGTH is not checked
        {"dme3000.ini", "cmd-1", 50205, 50208, 4},
        {"m84c5z.ini", "cmd-1", 60203, 60205, 60204},
        {"Battery2000.ini", "cmd-3", 2, 3, 2},
    };
    const Codes* codes = nullptr;
    for (const Codes& c : all)
        if (table == c.table) codes = &c;
    // Stops a type that was added to the list of parameters without a row of codes here.
    ASSERT_NE(nullptr, codes);
    std::string good;
    // This value, taken before any fault, is compared with the read at the end, which shows that
    // three faulty exchanges left nothing behind on the line.
    ASSERT_EQ(0, Read(2, codes->pollSignal, &good));
    varnex::sim::Faults faults;
    faults.badChecksum = true;
    model->SetFaults(faults);
    EXPECT_EQ(codes->checksum, Read(2, codes->pollSignal));
    // Cleared before the next fault is set, so that each code comes from one fault alone.
    faults = {};
    faults.badLength = true;
    model->SetFaults(faults);
    EXPECT_EQ(codes->length, Read(2, codes->pollSignal));
    faults = {};
    faults.rtn = "04";
    model->SetFaults(faults);
    EXPECT_EQ(codes->rtn04, Read(2, codes->pollSignal));
    model->ClearFaults();
    std::string after;
    EXPECT_EQ(0, Read(2, codes->pollSignal, &after));
    EXPECT_EQ(good, after);
}

INSTANTIATE_TEST_SUITE_P(Types, AirEndToEnd, ::testing::Values("daikin.ini", "dme3000.ini", "m84c5z.ini",
                                           "Battery2000.ini"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // name is cut at the dot: "daikin.ini" becomes "daikin". Two tables
                             // with the same stem would clash.
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// Waits until the unit has taken `count` commands (the set does not wait for
// its reply); the bound only keeps a unit that never takes them from hanging
// the test.
bool Taken(const AirUnits& units, int address, int count) {
    // 6000 rounds of 5 ms give a bound of about 30 s. The counter is a running total for the
    // address, so a caller passes the number of commands since the start, not since its last call.
    for (int i = 0; i < 6000; ++i) {
        if (units.CommandsTaken(address) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class DaikinEndToEnd : public AirEndToEnd {
protected:
    // Replaces the SetUp that calls GetParam, which has no value in a plain TEST_F. The unchecked
    // cast in Units relies on this type being the one started.
    void SetUp() override { Start("daikin.ini"); }
    const AirUnits& Units() { return static_cast<DaikinModel&>(*model).Units(); }
};

TEST_F(DaikinEndToEnd, SetSwitchesTheUnitOffAndOnAndMovesItsSetPoint) {
    std::string text;
    ASSERT_EQ(0, Read(5, "cmd-1", &text));
    EXPECT_EQ("11100", text) << "on, fan, compressor";
    EXPECT_EQ(0, Set(5, "cmd-9", "1F"));
    ASSERT_TRUE(Taken(Units(), 5, 1));
    ASSERT_EQ(0, Read(5, "cmd-1", &text));
    EXPECT_EQ("00000", text) << "switched off";
    EXPECT_EQ(0, Set(5, "cmd-9", "10"));
    EXPECT_EQ(0, Set(5, "cmd-9", "27"));
    // The total is now three: 1F from before, then 10 and 27.
    ASSERT_TRUE(Taken(Units(), 5, 3));
    ASSERT_EQ(0, Read(5, "cmd-2", &text));
    // The simulated return air stays 1.5 above the set point: 27 + 1.5 = 28.5.
    EXPECT_EQ("28.500000", text) << "return air follows the set point";
    ASSERT_EQ(0, Read(5, "cmd-6", &text));
    EXPECT_EQ("27.000000", text) << "the new set point";
    ASSERT_EQ(0, Read(5, "cmd-1", &text));
    EXPECT_EQ("11100", text) << "on again";
    // The host hears 0 whatever the driver made of the set.
    EXPECT_EQ(0, Set(5, "cmd-9", "9"));
    EXPECT_EQ(0, Set(0, "cmd-9", "1F"));
    // Still the three commands from before: the "9" returned 0 to the host but added nothing to
    // the unit's count.
    EXPECT_EQ(3, Units().CommandsTaken(5));
}

TEST_F(DaikinEndToEnd, SetFramesReachTheUnitWhole) {
    // Sets in quick succession: every frame reaches the unit, none cut short
    // by the flush that follows it.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(0, Set(6, "cmd-9", i % 2 == 0 ? "1F" : "10")) << i;
    ASSERT_TRUE(Taken(Units(), 6, 20)) << Units().CommandsTaken(6) << " of 20 taken";
    // The last round is i = 19, which is odd, so the last command sent is "10".
    EXPECT_EQ("10", Units().LastCommand(6));
}

TEST_F(DaikinEndToEnd, AReadRightAfterASetGetsTheUnitsAnswerNotTheSetsReply) {
    // The unit's reply to a set is a frame of its own: had the set left it on
    // the line, the next poll would take it for its answer and serve zeros.
    for (int i = 0; i < 20; ++i) {
        // The set point alternates, so a value left from the round before differs from the one
        // expected and cannot pass unnoticed.
        const std::string point = i % 2 == 0 ? "26" : "27";
        ASSERT_EQ(0, Set(7, "cmd-9", point.c_str()));
        // Follows the set at once, without Taken in between, so that a reply still on the line
        // would be met by this read.
        ASSERT_EQ(0, Read(7, "cmd-2")) << i;
        std::string text;
        ASSERT_EQ(0, Read(7, "cmd-6", &text));
        EXPECT_EQ(point + ".000000", text) << i;
    }
}

class DataMate3000EndToEnd : public AirEndToEnd {
protected:
    void SetUp() override { Start("dme3000.ini"); }
    const AirUnits& Units() { return static_cast<DataMate3000Model&>(*model).Units(); }
};

// Unlike the daikin.ini type, this one keeps the set call open until the reply has come. The
// counts can therefore be checked straight after each set, without Taken.
TEST_F(DataMate3000EndToEnd, SetWaitsForTheUnitsReply) {
    std::string text;
    ASSERT_EQ(0, Read(9, "cmd-17", &text));
    EXPECT_EQ("1", text) << "on";
    varnex::test::LineRead set(*server);
    EXPECT_EQ(0, Set(9, "cmd-44", "1F"));
    set.End();
    EXPECT_TRUE(set.EndedAtTheAnswer()) << "the reply ends at its CR";
    EXPECT_EQ(1, Units().CommandsTaken(9)) << "the unit had replied when the set returned";
    ASSERT_EQ(0, Read(9, "cmd-17", &text));
    EXPECT_EQ("0", text) << "switched off";
    ASSERT_EQ(0, Read(9, "cmd-40", &text));
    EXPECT_EQ("00000", text) << "nothing runs";
    EXPECT_EQ(0, Set(9, "cmd-44", "26"));
    // The value is not kept. The read is here to come before cmd-5, which then has to show the new
    // set point.
    ASSERT_EQ(0, Read(9, "cmd-7"));
    ASSERT_EQ(0, Read(9, "cmd-5", &text));
    EXPECT_EQ("26.000000", text) << "the new set point";
    EXPECT_EQ(0, Set(9, "cmd-44", "99")) << "refused by the unit: the host still hears 0";
    // The two are 1F and 26; the refused 99 is not counted. Address 8 stays at 0, so the commands
    // for address 9 did not reach its neighbour.
    EXPECT_EQ(2, Units().CommandsTaken(9));
    EXPECT_EQ(0, Units().CommandsTaken(8));
}

class M84c5zEndToEnd : public AirEndToEnd {
protected:
    void SetUp() override { Start("m84c5z.ini"); }
};

TEST_F(M84c5zEndToEnd, ASetIsAnsweredWithoutTraffic) {
    ASSERT_EQ(0, Read(3, "cmd-17"));
    EXPECT_EQ(0, Set(3, "cmd-1", "1F"));
    // The one request is the read of cmd-17; the set returned 0 without adding to it.
    EXPECT_EQ(1u, server->RequestsServed()) << "the type has no set operation";
}

class Battery2000EndToEnd : public AirEndToEnd {
protected:
    void SetUp() override { Start("Battery2000.ini"); }
};

TEST_F(Battery2000EndToEnd, OneNameForEveryCall) {
    std::string text;
    ASSERT_EQ(0, Read(5, "cmd-81", &text));
    EXPECT_EQ("2", text) << "address 5 discharges";
    EXPECT_EQ(0, Set(5, "cmd-3", "1F")) << "no set operation: 0, nothing sent";
    EXPECT_EQ(1u, server->RequestsServed());
    EXPECT_EQ(0, DLL_VarnexInit(host.path().c_str(), "batteryadu2000.ini", port + 1, 0, 9600, 8, 0,
                                0, 0))
        << "the type has one name";
    // Destroys the instance through the library itself, so that the next read meets a name and
    // port with no instance behind them. It gets -1, the same code as an address without a slot.
    DLL_VarnexUnInit(host.path().c_str(), "Battery2000.ini", port);
    EXPECT_EQ(-1, Read(5, "cmd-81")) << "destroyed under the same name";
}

}  // namespace
