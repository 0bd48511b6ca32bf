// The simulated air-conditioners and the second battery monitor: what the
// units report by address, how remote commands change them, and the answers
// each model gives to requests it cannot take.
#include <gtest/gtest.h>

#include <string>

#include "codec/Hex.h"
#include "sim/models/AirUnit.h"
#include "sim/models/BatteryAdu2000Model.h"
#include "sim/models/DaikinModel.h"
#include "sim/models/DataMate3000Model.h"
#include "sim/models/M84c5zModel.h"
#include "support/ShippedTables.h"

namespace varnex::sim {
namespace {

using varnex::test::RequestText;

// Checks the simulated units at two levels: the readings worked out for an address, and the frames
// that Handle returns for requests built by RequestText. Rtn and Info cut the return code and the
// data out of an answer at fixed offsets, and WellFormed vouches for the frame around them. Both
// cutters give an empty string for an answer that is too short, so a missing answer shows up as a
// mismatch. AirUnits remembers commands by address, so the command tests keep one object
// throughout, while the request tables build a fresh model for each row.
std::string Rtn(const std::string& frame) { return frame.size() >= 9 ? frame.substr(7, 2) : ""; }
// Thirteen characters stand before the data and five after it, so a 22-character frame yields 4.
// An 18-character frame yields an empty string just as a missing one does; WellFormed tells the
// two apart.
std::string Info(const std::string& frame) {
    return frame.size() >= 18 ? frame.substr(13, frame.size() - 18) : "";
}
// The size test comes first because front() and back() are undefined on an empty string and substr
// throws past the end. The three hex digits at offset 10 must give the data length: a 68-character
// frame carries "032", which is 50.
bool WellFormed(const std::string& f) {
    const int n = static_cast<int>(f.size());
    return n >= 18 && f.front() == '~' && f.back() == '\r' && ChecksumOk(f.data(), n) &&
           LengthOk(f.data(), n) && std::stoi(f.substr(10, 3), nullptr, 16) == n - 18;
}

TEST(SimAirUnits, EachAddressTellsItsStory) {
    struct Case {
        int address;
        // The first name is bit 0. 0b00111 | 16 is on, fan, compressor and humidifier; 0b11011 has
        // the heater in place of the compressor.
        int states;  // on, fan, compressor, heater, humidifier
        bool dehumidifying;
        // Counted from bit 0 as well: 4 is too humid, 8 too dry, 16 the filter.
        int alarms;  // too hot, too cold, too humid, too dry, filter
        bool leak;
    };
    const Case cases[] = {
        {1, 0b00111 | 16, false, 8, false},   // dry room: humidifier on, humidity low alarm
        {4, 0b11011, false, 0, false},        // cold room: heater on, compressor off; humidifier on
        {6, 0b00111, false, 16, false},       // filter clogged
        {13, 0b00111, true, 0, true},         // water leak, dehumidifying
        {17, 0b00111, true, 4, false},        // humid room
        {20, 0b01011, true, 4, false},
    };
    AirUnits units;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const AirReadings r = units.ReadingsOf(c.address);
        EXPECT_EQ(r.StateBits(), c.states);
        EXPECT_EQ(r.dehumidifying, c.dehumidifying);
        EXPECT_EQ(r.ClimateAlarmBits(), c.alarms);
        EXPECT_EQ(r.waterLeak, c.leak);
        // A leak has no climate bit yet still counts as an alarm: address 13 has alarm bits 0 and
        // must report true.
        EXPECT_EQ(r.AnyAlarm(), c.alarms != 0 || c.leak);
        // Set points repeat every three addresses: 6 gives 22, 13 gives 23, 20 gives 24.
        EXPECT_FLOAT_EQ(r.tempSet, static_cast<float>(22 + c.address % 3));
        // Each row runs either the compressor or the heater, so exactly one of these two checks
        // applies to it.
        if (r.compressor) {
            EXPECT_FLOAT_EQ(r.supplyTemp, r.returnTemp - 8.0f);
        }
        if (r.heater) {
            EXPECT_FLOAT_EQ(r.supplyTemp, r.returnTemp + 4.0f);
        }
    }
    EXPECT_NE(units.ReadingsOf(2).returnTemp, units.ReadingsOf(3).returnTemp);
    // Units live at addresses 1 to 20. An address outside reads as all off instead of failing.
    EXPECT_EQ(units.ReadingsOf(0).StateBits(), 0) << "no unit there";
    EXPECT_EQ(units.ReadingsOf(21).StateBits(), 0);
}

TEST(SimAirUnits, CommandsSwitchAndSetPoint) {
    AirUnits units;
    // "1F" switches the unit off and "10" on; the two digits "16" to "30" are a set point.
    ASSERT_TRUE(units.Command(5, "1F"));
    AirReadings off = units.ReadingsOf(5);
    EXPECT_EQ(off.StateBits(), 0);
    EXPECT_FLOAT_EQ(off.returnTemp, 27.5f);
    // With nothing cooling or heating, the air leaves as warm as it came in.
    EXPECT_FLOAT_EQ(off.supplyTemp, off.returnTemp);
    EXPECT_FLOAT_EQ(off.current, 0.3f);
    EXPECT_EQ(units.ReadingsOf(6).StateBits() & 1, 1) << "the other units run on";
    ASSERT_TRUE(units.Command(5, "10"));
    EXPECT_EQ(units.ReadingsOf(5).StateBits() & 1, 1);
    ASSERT_TRUE(units.Command(5, "26"));
    // The digits are read as decimal; as hex, "26" would be 38.
    EXPECT_FLOAT_EQ(units.ReadingsOf(5).tempSet, 26.0f);
    EXPECT_FLOAT_EQ(units.ReadingsOf(5).returnTemp, 27.5f);
    EXPECT_EQ(units.LastCommand(5), "26");
    EXPECT_EQ(units.CommandsTaken(5), 3);

    // 15 and 31 lie just outside the set point range. The rest have the wrong length, or letters
    // other than the exact "1F": lower case is refused too.
    for (const char* refused : {"15", "31", "1", "", "AB", "100", "1f", "2A"}) {
        EXPECT_FALSE(units.Command(5, refused)) << refused;
    }
    EXPECT_FALSE(units.Command(0, "10"));
    EXPECT_FALSE(units.Command(21, "10"));
    // The refused commands neither counted nor moved the set point, so both still show the state
    // after the third accepted one.
    EXPECT_EQ(units.CommandsTaken(5), 3);
    EXPECT_FLOAT_EQ(units.ReadingsOf(5).tempSet, 26.0f);
    for (const char* bounds : {"16", "30"}) EXPECT_TRUE(units.Command(7, bounds)) << bounds;
}

// The two models that take remote commands, through their frames.
TEST(SimAirModels, RemoteControlFramesChangeWhatTheUnitReports) {
    struct Case {
        const char* ver;
        std::unique_ptr<YdtModel> model;
        // Each row's function casts down to the concrete model built in that same row. Pairing it
        // with another model would make the static_cast undefined.
        std::function<AirUnits&(YdtModel&)> units;
    };
    Case cases[2] = {
        {"20", std::make_unique<DaikinModel>(),
         [](YdtModel& m) -> AirUnits& { return static_cast<DaikinModel&>(m).Units(); }},
        {"21", std::make_unique<DataMate3000Model>(),
         [](YdtModel& m) -> AirUnits& { return static_cast<DataMate3000Model&>(m).Units(); }},
    };
    // Taken by reference because the unique_ptr makes a row impossible to copy.
    for (Case& c : cases) {
        SCOPED_TRACE(c.ver);
        YdtModel& model = *c.model;
        // Wrapping the literal in std::string compares the text; two char pointers would compare
        // addresses. The models differ in the code that asks for states: the second one answers 43
        // with "04".
        const std::string states = c.ver == std::string("20") ? "43" : "44";
        // Read before any command, so that the later comparison shows the switch-off in the frame
        // as well as in the readings.
        const std::string before = Info(model.Handle(RequestText(c.ver, "60", 3, states.c_str(), "")).frame);

        std::string reply = model.Handle(RequestText(c.ver, "60", 3, "45", "1F")).frame;
        EXPECT_TRUE(WellFormed(reply)) << reply;
        EXPECT_EQ(Rtn(reply), "00");
        // An accepted command is acknowledged without data. The WellFormed check above matters
        // here, since Info is also empty for a missing answer.
        EXPECT_EQ(Info(reply), "");
        EXPECT_EQ(c.units(model).ReadingsOf(3).StateBits(), 0);
        const std::string after = Info(model.Handle(RequestText(c.ver, "60", 3, states.c_str(), "")).frame);
        EXPECT_NE(before, after);
        EXPECT_EQ(after.substr(2, 2), "00") << "nothing runs";

        reply = model.Handle(RequestText(c.ver, "60", 3, "45", "99")).frame;
        EXPECT_EQ(Rtn(reply), "06") << "a refused command";
        reply = model.Handle(RequestText(c.ver, "60", 3, "45", "")).frame;
        EXPECT_EQ(Rtn(reply), "06") << "a command without its data";
        // One accepted command and two refused ones leave the count at 1 and "1F" as the last
        // command.
        EXPECT_EQ(c.units(model).CommandsTaken(3), 1);
        EXPECT_EQ(c.units(model).LastCommand(3), "1F");
        EXPECT_EQ(c.units(model).CommandsTaken(4), 0) << "other addresses untouched";
    }
}

TEST(SimAirModels, RequestsTheUnitsCannotTake) {
    struct Case {
        const char* what;
        // A factory instead of a model gives each row an untouched unit and lets the table stay
        // const.
        std::function<std::unique_ptr<DeviceModel>()> make;
        std::string request;
        const char* rtn;  // nullptr: no answer
    };
    auto daikin = [] { return std::make_unique<DaikinModel>(); };
    auto dme = [] { return std::make_unique<DataMate3000Model>(); };
    auto m84 = [] { return std::make_unique<M84c5zModel>(); };
    auto b2000 = [] { return std::make_unique<BatteryAdu2000Model>(); };
    // "01" answers a foreign VER, "04" a CID1 or CID2 the model does not have, and "06" a battery
    // command that is unknown or absent. The M84c5z row without INFO is the one request here that
    // is accepted.
    const Case cases[] = {
        {"daikin unknown CID2", daikin, RequestText("20", "60", 1, "4F", ""), "04"},
        {"daikin another VER", daikin, RequestText("21", "60", 1, "42", ""), "01"},
        {"daikin address 21", daikin, RequestText("20", "60", 21, "42", ""), nullptr},
        {"daikin address 0", daikin, RequestText("20", "60", 0, "42", ""), nullptr},
        {"dme3000 another VER", dme, RequestText("20", "60", 1, "42", ""), "01"},
        {"dme3000 unknown CID2", dme, RequestText("21", "60", 1, "43", ""), "04"},
        {"dme3000 another CID1", dme, RequestText("21", "46", 1, "42", ""), "04"},
        {"m84c5z another CID1", m84, RequestText("20", "60", 1, "42", "FF"), "04"},
        {"m84c5z unknown CID2", m84, RequestText("20", "40", 1, "45", "FF"), "04"},
        {"m84c5z without INFO", m84, RequestText("20", "40", 1, "42", ""), "00"},
        {"battery2000 CID2 42", b2000, RequestText("20", "46", 1, "42", "42"), "04"},
        {"battery2000 unknown command", b2000, RequestText("20", "46", 1, "41", "47"), "06"},
        {"battery2000 no command", b2000, RequestText("20", "46", 1, "41", ""), "06"},
        {"battery2000 address 21", b2000, RequestText("20", "46", 21, "41", "42"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string frame = c.make()->Handle(c.request).frame;
        // Silence is an empty frame, which WellFormed would reject, so it has to be handled first.
        if (c.rtn == nullptr) {
            EXPECT_EQ(frame, "");
            continue;
        }
        // A refusal is still a complete frame with valid checksum and length.
        EXPECT_TRUE(WellFormed(frame)) << frame;
        EXPECT_EQ(Rtn(frame), c.rtn);
    }
}

TEST(SimAirModels, AnswersHaveTheDocumentedLengths) {
    struct Case {
        std::function<std::unique_ptr<DeviceModel>()> make;
        std::string request;
        // Counted in characters of the frame, so 50 here means a frame of 68.
        size_t infoLength;
    };
    auto daikin = [] { return std::make_unique<DaikinModel>(); };
    auto dme = [] { return std::make_unique<DataMate3000Model>(); };
    auto m84 = [] { return std::make_unique<M84c5zModel>(); };
    auto b2000 = [] { return std::make_unique<BatteryAdu2000Model>(); };
    // The two battery rows share CID2 41; their INFO, 42 or 44, selects the answer and with it the
    // length.
    const Case cases[] = {
        {daikin, RequestText("20", "60", 2, "42", ""), 50},
        {daikin, RequestText("20", "60", 2, "43", ""), 4},
        {daikin, RequestText("20", "60", 2, "44", ""), 4},
        {dme, RequestText("21", "60", 2, "42", ""), 34},
        {dme, RequestText("21", "60", 2, "47", ""), 48},
        {dme, RequestText("21", "60", 2, "80", ""), 24},
        {dme, RequestText("21", "60", 2, "44", ""), 12},
        {m84, RequestText("20", "40", 2, "43", "FF"), 6},
        {m84, RequestText("20", "40", 2, "44", "FF"), 8},
        {m84, RequestText("20", "40", 2, "47", "FF"), 48},
        {m84, RequestText("20", "40", 2, "42", "FF"), 98},
        {b2000, RequestText("20", "46", 2, "41", "42"), 372},
        {b2000, RequestText("20", "46", 2, "41", "44"), 116},
    };
    for (const Case& c : cases) {
        const std::string frame = c.make()->Handle(c.request).frame;
        SCOPED_TRACE(c.request);
        EXPECT_TRUE(WellFormed(frame)) << frame;
        // Checked beside the length so that a refusal is reported by its code and not merely as a
        // wrong size.
        EXPECT_EQ(Rtn(frame), "00");
        EXPECT_EQ(Info(frame).size(), c.infoLength);
    }
}

TEST(SimBattery2000, EachAddressTellsItsStory) {
    struct Case {
        int address;
        int state;
        int stringAlarm;
        int ambientAlarm;
        int cell3Alarm;
        float capacity;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0, 50}, {5, 2, 1, 0, 0, 50}, {8, 1, 0, 0, 0, 200},
        {11, 0, 0, 0, 1, 150}, {19, 0, 0, 2, 0, 150}, {20, 2, 1, 2, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const Battery2000Readings r = Battery2000ReadingsOf(c.address);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.stringAlarm, c.stringAlarm);
        EXPECT_EQ(r.ambientAlarm, c.ambientAlarm);
        // The array counts from 0, so index 2 is the third cell.
        EXPECT_EQ(r.cellAlarm[2], c.cell3Alarm);
        EXPECT_FLOAT_EQ(r.capacity, c.capacity);
        // The state is no alarm in itself: address 8 is in state 1 and must report none.
        EXPECT_EQ(r.AnyAlarm(), c.stringAlarm || c.ambientAlarm || c.cell3Alarm);
        // This holds both ways: state 2 requires a negative current, and a negative current in
        // state 0 or 1 fails too.
        EXPECT_EQ(r.state == 2, r.current < 0);
    }
}

}  // namespace
}  // namespace varnex::sim
