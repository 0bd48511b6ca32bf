// What the status page is given: each reading by its name with the value in
// the unit people read, a value only while it is good, why an offline unit
// is offline, and texts made valid UTF-8.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "comm/ReturnCodes.h"
#include "service/metrics/StatusJson.h"
#include "support/Readings.h"

using namespace varnex::service;
using nlohmann::json;
using varnex::test::CurrentReading;
using varnex::test::NoValue;

namespace {

using Signals = std::vector<varnex::catalog::SignalInfo>;

// Gives a unit its identity and signals only; each test sets the online flag, readings and times
// it is about. The signals are copied into a shared const list, so the caller's own list need not
// outlive the unit. upsName joins line and address with a dash ("ups-1"), unlike the id in the
// JSON, which has a slash ("ups/2").
UnitSnapshot Unit(const std::string& line, int address, const Signals& signals) {
    UnitSnapshot unit;
    unit.line = line;
    unit.address = address;
    unit.upsName = line + "-" + std::to_string(address);
    unit.table = "t.ini";
    unit.signals = std::make_shared<const Signals>(signals);
    return unit;
}

// Tests pass the same name here as to Unit, so that a unit and its line belong together.
LineSnapshot Line(const std::string& name, bool open) {
    LineSnapshot line;
    line.name = name;
    line.table = "t.ini";
    line.open = open;
    return line;
}

}  // namespace

// Each row goes through DisplayValue alone. The numbers expected agree with rounding to six
// significant digits: 53.363995 becomes 53.364 and 123456.7 becomes 123457. A twenty-digit whole
// number must come through unchanged, since a trip through a double would alter its last digits.
TEST(StatusJson, ValuesAreShownInTheUnitPeopleRead) {
    struct Case {
        std::string value, unitText, shown, unit;
    };
    // A unit text may start with a number and still be no factor: "0.1 V" turns 2205 into 2205 *
    // 0.1 = 220.5 V, but "1 on, 0 off" stays whole. Likewise "0F" must not be cut to the 0 it
    // starts with. The degree sign and its "C" are separate literals because C is a hex digit and
    // would otherwise be read as part of the \xB0 escape.
    const std::vector<Case> cases = {
        {"2205", "0.1 V", "220.5", "V"},                 // a factor scaled away
        {"41.200001", "%RH", "41.2", "%"},               // a float's noise
        {"53.363995", "V", "53.364", "V"},
        {"123456.7", "W", "123457", "W"},                // never fewer than its whole digits
        {"0.0000012", "A", "1.2e-06", "A"},              // a small value keeps its digits
        {"-0.0001", "C", "-0.0001", "\xC2\xB0" "C"},
        {"-0.0", "C", "0", "\xC2\xB0" "C"},
        {"023", "%", "23", "%"},                         // leading zeros of a fixed-width field
        {"1e3", "W", "1000", "W"},
        {"5", "cells", "5", "cells"},                    // a count: its own words for a unit
        {"1", "1 on, 0 off", "1", "1 on, 0 off"},
        {"12345678901234567890", "", "12345678901234567890", ""},  // more digits than a double holds
        {"0F", "alarm bits", "0F", "alarm bits"},        // a bit string is no number
        {"TL-2000", "", "TL-2000", ""},
        {"", "V", "", "V"},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so an output left unwritten stays empty instead of passing with the
        // previous row's text.
        std::string shown, unit;
        DisplayValue(CurrentReading(c.value), c.unitText, &shown, &unit);
        EXPECT_EQ(shown, c.shown) << c.value << " " << c.unitText;
        EXPECT_EQ(unit, c.unit) << c.value << " " << c.unitText;
    }
}

TEST(StatusJson, ReadingsGoByTheirNamesAndHaveAValueOnlyWhileGood) {
    // The first field is the key into unit.readings, the fifth the reading's name. An empty name
    // falls back to the second field ("Fan speed"), and when that is empty too, to the key
    // ("cmd-5"). A dash drops the signal even though it has a good value, and cmd-7, which gets no
    // entry in unit.readings, has no row either.
    UnitSnapshot unit = Unit("ups", 1,
                             {{"cmd-1", "Input voltage", "0.1 V", "", "input.voltage", "measurement", "phase=L1"},
                              {"cmd-2", "Output voltage", "V", "", "-", "", ""},  // no reading: left out
                              {"cmd-3", "Load", "%", "", "ups.load", "measurement", ""},
                              {"cmd-4", "Fan speed", "", "", "", "", ""},          // a table without names
                              {"cmd-5", "", "", "", "", "", ""},
                              {"cmd-6", "Temperature", "C", "", "ups.temperature", "measurement", ""},
                              {"cmd-7", "Never read", "V", "", "battery.voltage", "measurement", ""}});
    unit.online = true;
    unit.readings["cmd-1"] = CurrentReading("2205", 100);
    unit.readings["cmd-2"] = CurrentReading("220", 100);
    unit.readings["cmd-3"] = NoValue(varnex::kChecksumBad);  // failed: a code, no value
    unit.readings["cmd-4"] = CurrentReading("3", 100);
    unit.readings["cmd-5"] = NoValue(kNoCurrentAnswer);      // past max-age
    // Failed after a good read still within max-age: both the value and the code.
    unit.readings["cmd-6"] = CurrentReading("25.5", 100, varnex::kNothingReceived);
    const json readings = StatusJson("lab", "a", {unit}, {Line("ups", true)}, 101)["units"][0]["readings"];
    // The wording comes from ReturnCodeText, so rewording a code does not break the test; the
    // number after it is fixed here.
    const std::string checksum = varnex::ReturnCodeText(varnex::kChecksumBad) + std::string(" (code 60203)");
    const std::string silent = varnex::ReturnCodeText(varnex::kNothingReceived) + std::string(" (code 50203)");
    const std::string stale = varnex::ReturnCodeText(kNoCurrentAnswer) + std::string(" (code -1)");
    const json expected = {
        {{"reading", "input.voltage"}, {"label", "phase=L1"}, {"kind", "measurement"}, {"name", "Input voltage"},
         {"unit", "V"}, {"value", "220.5"}},
        {{"reading", "ups.load"}, {"label", ""}, {"kind", "measurement"}, {"name", "Load"}, {"unit", "%"},
         {"error", checksum}},
        {{"reading", "Fan speed"}, {"label", ""}, {"kind", ""}, {"name", "Fan speed"}, {"unit", ""}, {"value", "3"}},
        {{"reading", "cmd-5"}, {"label", ""}, {"kind", ""}, {"name", ""}, {"unit", ""}, {"error", stale}},
        {{"reading", "ups.temperature"}, {"label", ""}, {"kind", "measurement"}, {"name", "Temperature"},
         {"unit", "\xC2\xB0" "C"}, {"value", "25.5"}, {"error", silent}},
    };
    // Arrays compare in order and objects key by key, so this also fails on a reordered row, or on
    // a "value" beside an error that should stand alone.
    EXPECT_EQ(readings, expected) << readings.dump(1);
}

TEST(StatusJson, AnOfflineUnitSaysWhyAndTheAgeOfItsLastGoodExchange) {
    const Signals none;
    // The rows fix which reason wins: a closed port comes before the last failure, even when both
    // hold, as in the first row. With an open port and no failure, everGood decides between "not
    // answered yet" and a last good exchange that is too old.
    struct Case {
        const char* what;
        bool lineOpen;
        bool everGood;
        int lastFailure;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"its port is closed", false, true, varnex::kNothingReceived, "its line's port is not open"},
        {"it stopped answering", true, true, varnex::kNothingReceived,
         varnex::ReturnCodeText(varnex::kNothingReceived) + std::string(" (code 50203)")},
        {"it never answered and nothing failed yet", true, false, 0, "not answered yet"},
        {"its last good exchange is past max-age", true, true, 0, "no good exchange within its max-age"},
    };
    for (const Case& c : cases) {
        UnitSnapshot unit = Unit("ups", 2, none);
        unit.everGood = c.everGood;
        // At time 1000 this gives an age of 1000 - 990.5 = 9.5 seconds. Without a good exchange
        // the 0 must not be taken for a time, which would show an age of 1000: null is expected.
        unit.lastSuccessUnix = c.everGood ? 990.5 : 0;
        unit.lastFailure = c.lastFailure;
        const json u = StatusJson("lab", "a", {unit}, {Line("ups", c.lineOpen)}, 1000)["units"][0];
        EXPECT_EQ(u["online"], false) << c.what;
        EXPECT_EQ(u["reason"], c.reason) << c.what;
        if (c.everGood) EXPECT_DOUBLE_EQ(u["last_good_age_seconds"].get<double>(), 9.5) << c.what;
        else EXPECT_TRUE(u["last_good_age_seconds"].is_null()) << c.what;
    }
    // Online: no reason.
    UnitSnapshot unit = Unit("ups", 2, none);
    unit.online = unit.everGood = true;
    unit.lastSuccessUnix = 999;
    const json u = StatusJson("lab", "a", {unit}, {Line("ups", true)}, 1000)["units"][0];
    // Asked with contains, because operator[] on a const json needs the key to exist.
    EXPECT_FALSE(u.contains("reason")) << u.dump();
    EXPECT_EQ(u["id"], "ups/2");
    EXPECT_DOUBLE_EQ(u["last_good_age_seconds"].get<double>(), 1.0);
}

TEST(StatusJson, ALineCountsItsExchangesGoodAndFailed) {
    LineSnapshot line = Line("rs485", true);
    // Counts by return code, where 0 is a good exchange: 90 + 7 + 3 = 100 exchanges, of which 7 +
    // 3 = 10 failed.
    line.exchanges = {{0, 90}, {varnex::kNothingReceived, 7}, {varnex::kChecksumBad, 3}};
    line.lastCycleSeconds = 0.25;
    line.cycles = 12;
    const json l = StatusJson("lab", "a", {}, {line, Line("idle", false)}, 1000)["lines"];
    EXPECT_EQ(l[0], (json{{"name", "rs485"}, {"table", "t.ini"}, {"open", true}, {"last_cycle_seconds", 0.25},
                          {"cycles", 12}, {"exchanges", 100}, {"failed", 10}}));
    EXPECT_EQ(l[1]["open"], false);
    // A line without any counts still reports a total of 0.
    EXPECT_EQ(l[1]["exchanges"], 0);
}

TEST(StatusJson, TextsFromDevicesTablesAndTheConfigAreValidUtf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    UnitSnapshot unit = Unit("ups", 1, {{"cmd-1", "Model \xFF", "", "", "device.model\xFE", "identity", "x=\xC0"}});
    unit.online = true;
    unit.description = "<script>\"room\xFF\"</script>";
    // The first two bytes of a three-byte character, cut short. Each stray byte gets its own
    // replacement character, hence two of them after the M below.
    unit.model = "M\xE2\x82";
    unit.readings["cmd-1"] = CurrentReading("<b>TL\xFF</b>", 1);
    const json status = StatusJson("lab\xFF", "a", {unit}, {Line("ups", true)}, 2);
    // Strict: a byte outside UTF-8 would throw here.
    std::string text;
    EXPECT_NO_THROW(text = status.dump());
    // A reference is enough here, as status is a named object that outlives it.
    const json& u = status["units"][0];
    EXPECT_EQ(status["site"], "lab" + fffd);
    EXPECT_EQ(u["description"], "<script>\"room" + fffd + "\"</script>");  // markup stays text: the page shows it so
    EXPECT_EQ(u["model"], "M" + fffd + fffd);
    EXPECT_EQ(u["readings"][0]["reading"], "device.model" + fffd);
    EXPECT_EQ(u["readings"][0]["name"], "Model " + fffd);
    EXPECT_EQ(u["readings"][0]["label"], "x=" + fffd);
    EXPECT_EQ(u["readings"][0]["value"], "<b>TL" + fffd + "</b>");
}
