// What the outputs make of unit state: metric names and factors from the
// tables' Unit texts, the exposition of online and stale units, the set
// topics, and the Home Assistant configs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "service/ConfigReader.h"
#include "service/UpsLine.h"
#include "service/SignalUnits.h"
#include "service/upsd/StoreUpsSource.h"
#include "service/UnitStore.h"
#include "service/metrics/Exposition.h"
#include "service/mqtt/Discovery.h"
#include "service/mqtt/Topics.h"
#include "support/Readings.h"

using namespace varnex::service;

namespace {
const UnitStore::Exchanges kAnswered{1, 0, 0, 0};
}  // namespace

TEST(ServeUnits, UnitTextsGiveBaseUnitsAndFactors) {
    struct Case {
        const char* unit;
        bool numeric;
        const char* suffix;
        double scale;
        const char* display;
    };
    const std::vector<Case> cases = {
        {"V", true, "volts", 1, "V"},           {"A", true, "amperes", 1, "A"},
        {"C", true, "celsius", 1, "\xC2\xB0" "C"}, {"Hz", true, "hertz", 1, "Hz"},
        {"%", true, "ratio", 0.01, "%"},        {"%RH", true, "ratio", 0.01, "%"},
        {"min", true, "seconds", 60, "min"},    {"h", true, "seconds", 3600, "h"},
        {"s", true, "seconds", 1, "s"},         {"kW", true, "watts", 1000, "kW"},
        {"kVA", true, "voltamperes", 1000, "kVA"}, {"mOhm", true, "ohms", 0.001, "m\xCE\xA9"},
        {"Ah", true, "coulombs", 3600, "Ah"},   {"bar", true, "pascals", 100000, "bar"},
        {"0.1 V", true, "volts", 0.1, "V"},     {"0.1 %RH", true, "ratio", 0.001, "%"},
        {"", true, "", 1, ""},                  {"1 on, 0 off", true, "", 1, ""},
        {"cells", true, "", 1, ""},             {"alarm bits", false, "", 1, ""},
        {"state bits", false, "", 1, ""},       {"command", false, "", 1, ""},
    };
    for (const Case& c : cases) {
        const SignalUnit u = UnitOf(c.unit);
        EXPECT_EQ(u.numeric, c.numeric) << c.unit;
        EXPECT_EQ(u.suffix, c.suffix) << c.unit;
        EXPECT_DOUBLE_EQ(u.scale, c.scale) << c.unit;
        EXPECT_EQ(u.displayUnit, c.display) << c.unit;
    }
}

// A named reading's family: the name, then its base unit, then _total for a
// counter; states and alarms carry no unit; identity and signals without a
// name (or without a number) are no value samples.
TEST(ServeMetrics, EachNamedReadingHasTheFamilyOfItsNameAndBaseUnit) {
    struct Case {
        const char* reading;
        const char* kind;
        const char* unit;
        const char* family;
    };
    const std::vector<Case> cases = {
        {"input.voltage", "measurement", "V", "varnex_input_voltage_volts"},
        {"input.voltage", "measurement", "0.1 V", "varnex_input_voltage_volts"},
        {"ups.load", "measurement", "%", "varnex_ups_load_ratio"},
        {"return.humidity", "measurement", "%RH", "varnex_return_humidity_ratio"},
        {"battery.runtime", "measurement", "min", "varnex_battery_runtime_seconds"},
        {"input.powerfactor", "measurement", "", "varnex_input_powerfactor"},
        {"ups.power.nominal", "rating", "kVA", "varnex_ups_power_nominal_voltamperes"},
        {"battery.cells", "rating", "", "varnex_battery_cells"},
        {"temperature.setpoint", "setting", "C", "varnex_temperature_setpoint_celsius"},
        {"ups.runtime", "counter", "h", "varnex_ups_runtime_seconds_total"},
        {"compressor.starts", "counter", "starts", "varnex_compressor_starts_total"},
        {"alarm.summary", "alarm", "1 alarm, 0 none", "varnex_alarm_any"},
        {"alarm.counter_fault", "alarm", "", "varnex_alarm_count_fault"},
        {"ups.inverter.running", "state", "1 on, 0 off", "varnex_ups_inverter_running"},
        {"ups.serial", "identity", "", ""},
        {"-", "", "V", ""},
        {"", "", "V", ""},
        {"return.temperature", "measurement", "alarm bits", ""},
    };
    for (const Case& c : cases) {
        varnex::catalog::SignalInfo info;
        info.signal = "cmd-1";
        info.reading = c.reading;
        info.kind = c.kind;
        info.unit = c.unit;
        EXPECT_EQ(ReadingFamily(info), c.family) << c.reading << " " << c.kind << " " << c.unit;
    }
}

// Values in base units; an alarm is 1 whatever non-zero code raises it; a
// state keeps the number the table gives (a mode).
TEST(ServeUnits, SampleValuesFollowTheirKind) {
    struct Case {
        const char* kind;
        const char* unit;
        const char* text;
        bool number;
        double value;
    };
    const std::vector<Case> cases = {
        {"measurement", "0.1 V", "2205", true, 220.5}, {"measurement", "min", "12", true, 720},
        {"measurement", "%", "87", true, 0.87},         {"counter", "h", "2", true, 7200},
        {"rating", "kVA", "20", true, 20000},           {"alarm", "0 normal, 1 low, 2 high", "2", true, 1},
        {"alarm", "", "0", true, 0},                    {"state", "", "2", true, 2},
        {"state", "", "Online", false, 0},              {"measurement", "V", "", false, 0},
        {"measurement", "alarm bits", "1", false, 0},
    };
    for (const Case& c : cases) {
        double value = -99;
        EXPECT_EQ(SampleValue(c.kind, c.unit, varnex::test::CurrentReading(c.text), &value), c.number)
            << c.kind << " " << c.text;
        if (c.number) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.kind << " " << c.unit << " " << c.text;
        }
    }
}

// A value's number: the whole text one finite decimal number, blanks around
// it aside, with the decimals it carries (a float's six of noise counted as
// those of the float it stands for).
TEST(ServeUnits, OnlyWholeFiniteDecimalNumbersAreReadings) {
    struct Case {
        const char* text;
        bool number;
        double value;
        int decimals;
    };
    const std::vector<Case> cases = {
        {"220.5", true, 220.5, 1},    {" -3 ", true, -3, 0},        {" 12 ", true, 12, 0},
        {"+7", true, 7, 0},           {"0220.50", true, 220.5, 2},  {"1e3", true, 1000, 0},
        {"2.5e-2", true, 0.025, 3},   {"41.200001", true, 41.200001, 1}, {"100.000000", true, 100, 0},
        {"1c", false, 0, 0},          {"0x1F", false, 0, 0},        {"nan", false, 0, 0},
        {"NAN", false, 0, 0},         {"inf", false, 0, 0},         {"-infinity", false, 0, 0},
        {"1e999", false, 0, 0},       {"-1e999", false, 0, 0},      {"12abc", false, 0, 0},
        {"12 34", false, 0, 0},       {"220 V", false, 0, 0},       {"1.2.3", false, 0, 0},
        {"1e", false, 0, 0},          {"-", false, 0, 0},           {".", false, 0, 0},
        {"", false, 0, 0},            {"   ", false, 0, 0},
    };
    for (const Case& c : cases) {
        double v = -99;
        int decimals = -99;
        EXPECT_EQ(ParseNumber(c.text, &v, &decimals), c.number) << "\"" << c.text << "\"";
        if (!c.number) {
            EXPECT_EQ(v, -99) << "a refused text leaves the number as it was: \"" << c.text << "\"";
            continue;
        }
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        EXPECT_EQ(decimals, c.decimals) << c.text;
    }
}

namespace {

// A store with one UPS line of two units, as the shipped table describes them.
struct Fixture {
    UnitStore store;
    LineConfig line = varnex::test::UpsLine({1, 2}, 300, 100);
    Fixture() { store.AddLine(line); }
};

// The sample lines of an exposition that hold `needle`.
std::vector<std::string> SamplesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#' && line.find(needle) != std::string::npos) found.push_back(line);
    return found;
}

}  // namespace

TEST(ServeMetrics, AStaleUnitKeepsUpAndLastSuccessButDropsItsReadings) {
    Fixture f;
    const auto t0 = std::chrono::steady_clock::now();
    f.store.RecordCycle({"ups", 1}, {{"cmd-1", 0, "220.5"}, {"cmd-2", 50203, ""}}, UnitStore::Exchanges{1, 1, 50203, 0}, t0);
    f.store.RecordCycle({"ups", 2}, {{"cmd-1", 0, "219.0"}}, kAnswered, t0);
    std::string text = RenderMetrics("lab", "a", f.store.Units(), f.store.Lines());
    EXPECT_NE(text.find("varnex_input_voltage_volts{site=\"lab\",collector=\"a\",line=\"ups\",table=\"upsnxr.ini\","
                        "address=\"1\",kind=\"ups\",phase=\"L1\"} 220.5\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(SamplesWith(text, "phase=\"L2\"").size(), 1u) << "a signal never read well has no value: " << text;
    EXPECT_EQ(SamplesWith(text, "phase=\"L2\"")[0].rfind("varnex_reading_error_code{", 0), 0u) << text;
    EXPECT_NE(text.find("varnex_unit_up{site=\"lab\",collector=\"a\",line=\"ups\",table=\"upsnxr.ini\",address=\"2\"} 1"),
              std::string::npos);

    // Unit 2 is read well again later; unit 1's last good read is now past its max-age.
    const auto later = t0 + std::chrono::milliseconds(400);
    f.store.RecordCycle({"ups", 2}, {{"cmd-1", 0, "218.0"}}, kAnswered, later);
    f.store.Refresh("ups", later);
    text = RenderMetrics("lab", "a", f.store.Units(), f.store.Lines());
    EXPECT_NE(text.find("address=\"1\"} 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("address=\"1\",kind="), std::string::npos) << "a stale unit shows no readings: " << text;
    EXPECT_EQ(text.find("address=\"1\",signal="), std::string::npos) << "nor codes: " << text;
    EXPECT_NE(text.find("varnex_unit_last_success_timestamp_seconds{site=\"lab\",collector=\"a\",line=\"ups\","
                        "table=\"upsnxr.ini\",address=\"1\"}"),
              std::string::npos);
    EXPECT_NE(text.find("varnex_input_voltage_volts{site=\"lab\",collector=\"a\",line=\"ups\",table=\"upsnxr.ini\","
                        "address=\"2\",kind=\"ups\",phase=\"L1\"} 218\n"),
              std::string::npos)
        << text;
    // Samples never carry their own time stamp: every sample line is "name{labels} value".
    std::istringstream lines(text);
    std::string sample;
    while (std::getline(lines, sample)) {
        if (sample.empty() || sample[0] == '#') continue;
        const std::string tail = sample.substr(sample.rfind('}') + 1);
        EXPECT_EQ(std::count(tail.begin(), tail.end(), ' '), 1) << sample;
    }
}

// One UPS of the shipped table read well: each named reading in its family,
// in base units with its table's labels; the identity in the unit's info.
TEST(ServeMetrics, NamedReadingsAreFamiliesInBaseUnitsAndIdentityIsInfo) {
    Fixture f;
    f.store.RecordCycle({"ups", 1},
                        {{"cmd-3", 0, "221.4"},      // input.voltage, phase L3
                         {"cmd-22", 0, "12.5"},      // output.power in kVA, phase L1
                         {"cmd-34", 0, "42"},        // battery.runtime in minutes
                         {"cmd-33", 0, "97"},        // battery.charge in %
                         {"cmd-41", 0, "2"},         // alarm.summary: raised, whatever code raises it
                         {"cmd-42", 0, "0"},         // alarm.input_voltage, phase L1
                         {"cmd-128", 0, "1"},        // ups.supply: a mode
                         {"cmd-144", 0, "20"},       // ups.power.nominal in kVA
                         {"cmd-164", 0, " SN 7 "},   // ups.serial
                         {"cmd-165", 0, "0312"},     // ups.firmware
                         {"cmd-166", 0, "1500"},     // ups.runtime: a counter in hours
                         {"cmd-174", 0, "410.2"},    // battery.voltage of string 1
                         {"cmd-85", 0, "1"}},        // alarm.over_temperature of module 1
                        kAnswered, std::chrono::steady_clock::now());
    const std::string text = RenderMetrics("lab", "a", f.store.Units(), f.store.Lines());
    const std::string unit = "{site=\"lab\",collector=\"a\",line=\"ups\",table=\"upsnxr.ini\",address=\"1\",kind=\"ups\"";
    for (const std::string& sample : {
             "varnex_input_voltage_volts" + unit + ",phase=\"L3\"} 221.4",
             "varnex_output_power_voltamperes" + unit + ",phase=\"L1\"} 12500",
             "varnex_battery_runtime_seconds" + unit + "} 2520",
             "varnex_battery_charge_ratio" + unit + "} 0.97",
             "varnex_alarm_any" + unit + "} 1",
             "varnex_alarm_input_voltage" + unit + ",phase=\"L1\"} 0",
             "varnex_alarm_over_temperature" + unit + ",module=\"1\"} 1",
             "varnex_ups_supply" + unit + "} 1",
             "varnex_ups_power_nominal_voltamperes" + unit + "} 20000",
             "varnex_ups_runtime_seconds_total" + unit + "} 5400000",
             "varnex_battery_voltage_volts" + unit + ",string=\"1\"} 410.2",
             "varnex_unit_info" + unit + ",serial=\"SN 7\",firmware=\"0312\"} 1",
         })
        EXPECT_NE(text.find("\n" + sample + "\n"), std::string::npos) << sample << "\n" << text;
    EXPECT_NE(text.find("# TYPE varnex_ups_runtime_seconds_total counter\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# TYPE varnex_battery_charge_ratio gauge\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# HELP varnex_input_voltage_volts input.voltage: a measurement, in volts\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("varnex_build_info{site=\"lab\",collector=\"a\",version=\""), std::string::npos) << text;
    // The serial is a label, never a value of its own.
    EXPECT_EQ(text.find("varnex_ups_serial"), std::string::npos) << text;
    // The per-signal view is gone: no sample names a signal but a failing one.
    EXPECT_EQ(text.find("signal=\""), std::string::npos) << text;
}

// A device's text or a table's name may hold bytes the text format cannot
// carry: each label value is UTF-8 (a stray byte becomes U+FFFD) with its
// line breaks escaped, so that one bad value never loses the whole scrape.
// The table's own labels are taken only where they make valid label names
// that the unit's labels do not already hold.
TEST(ServeMetrics, EveryLabelValueIsUtf8OnOneLine) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, label;
    };
    const std::vector<Case> cases = {
        {"a\xFF" "b", "a" + fffd + "b"},
        {"two\nlines", "two\\nlines"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // well-formed UTF-8 stays
        {"cut \xE2\x82", "cut " + fffd + fffd},
        {"overlong \xC0\xAF", "overlong " + fffd + fffd},
        {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
        {"gbk \xD6\xD0\xCE\xC4", "gbk " + fffd + fffd + fffd + fffd},
        {"SN \"7\"\\x", "SN \\\"7\\\"\\\\x"},
    };
    for (const Case& c : cases) {
        UnitSnapshot unit;
        unit.line = "ups";
        unit.address = 1;
        unit.table = "upsnxr.ini";
        unit.online = true;
        unit.signals = std::make_shared<const std::vector<varnex::catalog::SignalInfo>>(
            std::vector<varnex::catalog::SignalInfo>{
                {"cmd-1", "Volts " + c.in, "V", "", "input.voltage", "measurement", "phase=L1 line=x 9z=1"},
                {"cmd-2", "Serial", "", "", "ups.serial", "identity", ""},
                {"cmd-3", "Mode", "", "", "ups.mode", "state", ""}});
        unit.readings["cmd-1"] = varnex::test::NoValue(60203);
        unit.readings["cmd-2"] = varnex::test::CurrentReading(c.in);
        unit.readings["cmd-3"] = varnex::test::CurrentReading(c.in);
        const std::string text = RenderMetrics("lab", "a", {unit}, {});
        const std::string labels = "{site=\"lab\",collector=\"a\",line=\"ups\",table=\"upsnxr.ini\",address=\"1\"";
        EXPECT_NE(text.find("varnex_reading_error_code" + labels + ",signal=\"cmd-1\",name=\"Volts " + c.label +
                            "\",reading=\"input.voltage\",phase=\"L1\"} 60203\n"),
                  std::string::npos)
            << c.in << "\n" << text;
        EXPECT_NE(text.find("varnex_unit_info" + labels + ",kind=\"ups\",serial=\"" + c.label + "\"} 1\n"),
                  std::string::npos)
            << c.in << "\n" << text;
        EXPECT_NE(text.find("varnex_ups_mode_info" + labels + ",kind=\"ups\",value=\"" + c.label + "\"} 1\n"),
                  std::string::npos)
            << c.in << "\n" << text;
    }
}

TEST(ServeMetrics, ASignalWhoseReadFailsShowsItsCodeNotItsLastGoodValue) {
    Fixture f;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string unitLabels = "{site=\"lab\",collector=\"a\",line=\"ups\",table=\"upsnxr.ini\",address=\"1\"";
    const std::string voltage = "varnex_input_voltage_volts" + unitLabels + ",kind=\"ups\",phase=\"L1\"}";
    const std::string code = "varnex_reading_error_code" + unitLabels +
                             ",signal=\"cmd-1\",name=\"Input voltage A\",reading=\"input.voltage\",phase=\"L1\"}";
    f.store.RecordCycle({"ups", 1}, {{"cmd-1", 0, "219.56"}, {"cmd-164", 0, "SN7"}}, kAnswered, t0);
    // The next cycle's reads of both fail while the unit is still within its max-age.
    f.store.RecordCycle({"ups", 1}, {{"cmd-1", 60203, ""}, {"cmd-164", 50203, ""}}, UnitStore::Exchanges{1, 2, 50203, 0},
                        t0 + std::chrono::milliseconds(10));
    std::string text = RenderMetrics("lab", "a", f.store.Units(), f.store.Lines());
    EXPECT_NE(text.find("varnex_unit_up" + unitLabels + "} 1\n"), std::string::npos) << text;
    // Marked with the failing code; the value of the exchange 10 ms before
    // stays beside it until that exchange is past max-age.
    EXPECT_EQ(SamplesWith(text, "phase=\"L1\""), (std::vector<std::string>{voltage + " 219.56", code + " 60203"})) << text;
    EXPECT_EQ(SamplesWith(text, "signal=\"cmd-164\""),
              std::vector<std::string>{"varnex_reading_error_code" + unitLabels +
                                       ",signal=\"cmd-164\",name=\"Serial number\",reading=\"ups.serial\"} 50203"})
        << text;
    EXPECT_NE(text.find("serial=\"SN7\""), std::string::npos) << text;
    EXPECT_NE(text.find("# TYPE varnex_reading_error_code gauge"), std::string::npos);
    // Past max-age only the code is left.
    f.store.Refresh("ups", t0 + std::chrono::milliseconds(301));
    const std::string stale = RenderMetrics("lab", "a", f.store.Units(), f.store.Lines());
    EXPECT_EQ(stale.find(voltage), std::string::npos) << stale;
    EXPECT_EQ(stale.find("serial=\"SN7\""), std::string::npos) << stale;

    // A good read brings the value back, and the code goes.
    f.store.RecordCycle({"ups", 1}, {{"cmd-1", 0, "220.1"}}, kAnswered, t0 + std::chrono::milliseconds(20));
    text = RenderMetrics("lab", "a", f.store.Units(), f.store.Lines());
    EXPECT_EQ(SamplesWith(text, "phase=\"L1\""), std::vector<std::string>{voltage + " 220.1"}) << text;
}

// A unit's version moves when what an output shows of it changes, and only
// then: a cycle that reads the same values at a later time leaves it, so an
// output publishing on change sends nothing.
TEST(ServeStore, AUnitsVersionMovesOnlyWhenWhatIsShownChanges) {
    Fixture f;
    const auto t0 = std::chrono::steady_clock::now();
    const auto at = [t0](int ms) { return t0 + std::chrono::milliseconds(ms); };
    const UnitId one{"ups", 1}, two{"ups", 2};
    const uint64_t other = f.store.Version(two);
    EXPECT_NE(f.store.Version(one), 0u);
    EXPECT_NE(f.store.Version(one), other) << "two units never share a version";
    EXPECT_EQ(f.store.Version({"ups", 9}), 0u);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool moves;
    };
    const UnitStore::Exchanges failed{0, 1, 50203, 0.1};
    const std::vector<Step> steps = {
        {"the first good read", [&] { f.store.RecordCycle(one, {{"cmd-1", 0, "220.5"}}, kAnswered, at(0)); }, true},
        {"the same value later", [&] { f.store.RecordCycle(one, {{"cmd-1", 0, "220.5", true, 20}}, kAnswered, at(50)); }, false},
        {"another value", [&] { f.store.RecordCycle(one, {{"cmd-1", 0, "220.6"}}, kAnswered, at(100)); }, true},
        {"a signal read for the first time", [&] { f.store.RecordCycle(one, {{"cmd-2", 0, "221"}}, kAnswered, at(110)); }, true},
        {"a refresh within max-age", [&] { f.store.Refresh("ups", at(120)); }, false},
        {"a failed read that keeps the value", [&] { f.store.RecordCycle(one, {{"cmd-1", 50203, ""}}, failed, at(130)); }, true},
        {"the same failure again", [&] { f.store.RecordCycle(one, {{"cmd-1", 50203, ""}}, failed, at(140)); }, false},
        {"the kept value read well again", [&] { f.store.RecordCycle(one, {{"cmd-1", 0, "220.6"}}, kAnswered, at(150)); }, true},
        {"the same value once more", [&] { f.store.RecordCycle(one, {{"cmd-1", 0, "220.6"}}, kAnswered, at(160)); }, false},
        {"a refresh past max-age", [&] { f.store.Refresh("ups", at(500)); }, true},
        {"a refresh again", [&] { f.store.Refresh("ups", at(600)); }, false},
    };
    for (const Step& step : steps) {
        const uint64_t before = f.store.Version(one);
        step.act();
        EXPECT_EQ(f.store.Version(one) != before, step.moves) << step.what;
        EXPECT_EQ(f.store.Version(two), other) << step.what << ": the other unit's stays";
    }
    // A value read again unchanged keeps its number and decimals.
    f.store.RecordCycle(one, {{"cmd-1", 0, "41.200001"}}, kAnswered, at(700));
    f.store.RecordCycle(one, {{"cmd-1", 0, "41.200001"}}, kAnswered, at(710));
    UnitSnapshot snap;
    ASSERT_TRUE(f.store.Snapshot(one, &snap));
    const Reading& kept = snap.readings.at("cmd-1");
    EXPECT_TRUE(kept.good && kept.numeric);
    EXPECT_DOUBLE_EQ(kept.number, 41.200001);
    EXPECT_EQ(kept.decimals, 1);
    EXPECT_EQ(kept.value, "41.200001");
    // A line added anew never takes up a version an output may have seen.
    const uint64_t last = f.store.Version(one);
    f.store.RemoveLine("ups");
    f.store.AddLine(f.line);
    EXPECT_GT(f.store.Version(one), last);
    EXPECT_GT(f.store.Version(two), last);
}

TEST(ServeStore, AvailabilityFollowsGoodReadsAndMaxAge) {
    Fixture f;
    std::vector<std::pair<UnitEvent, UnitId>> events;
    f.store.AddListener([&](UnitEvent e, const UnitId& id) { events.push_back({e, id}); });
    const auto t0 = std::chrono::steady_clock::now();
    f.store.RecordCycle({"ups", 1}, {{"cmd-1", 50203, ""}}, UnitStore::Exchanges{0, 1, 50203, 0}, t0);
    UnitSnapshot s;
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
    EXPECT_FALSE(s.online) << "never online before a good read";
    f.store.RecordCycle({"ups", 1}, {{"cmd-1", 0, "1"}}, kAnswered, t0);
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
    EXPECT_TRUE(s.online);
    f.store.Refresh("ups", t0 + std::chrono::milliseconds(299));
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
    EXPECT_TRUE(s.online) << "still within max-age";
    f.store.RecordCycle({"ups", 1}, {{"cmd-1", 60203, ""}}, UnitStore::Exchanges{0, 1, 60203, 0}, t0 + std::chrono::milliseconds(301));
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
    EXPECT_FALSE(s.online) << "failed past max-age";
    EXPECT_EQ(s.readings["cmd-1"].code, 60203);
    EXPECT_EQ(s.readings["cmd-1"].value, "") << "no value is kept beside a failing code";
    EXPECT_FALSE(s.readings["cmd-1"].good);
    int flips = 0;
    for (const auto& e : events) flips += e.first == UnitEvent::kAvailability;
    EXPECT_EQ(flips, 2);
    UnitReadings r;
    ASSERT_TRUE(f.store.Readings("ups-1", &r));
    EXPECT_TRUE(r.stale);
    EXPECT_EQ(r.table, "upsnxr.ini");
    ASSERT_TRUE(f.store.Readings("ups-2", &r));
    EXPECT_TRUE(r.stale) << "never read";
}

// What the library reported of each read decides what the store holds: a read
// with code 0 served from an answer older than max-age, or from one that never
// came off the line, is no reading; a failed exchange never keeps a unit online.
TEST(ServeStore, OnlyAnswersWithinMaxAgeAreReadings) {
    Fixture f;
    const auto t0 = std::chrono::steady_clock::now();
    using Read = Reading;
    f.store.RecordCycle({"ups", 1},
                        {Read{"cmd-1", 0, "220.5", true, 0}, Read{"cmd-2", 0, "221.0", true, 250},
                         Read{"cmd-3", 0, "9", false, 0}},
                        kAnswered, t0);
    UnitSnapshot s;
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
    EXPECT_TRUE(s.readings["cmd-1"].good);
    EXPECT_TRUE(s.readings["cmd-2"].good);
    EXPECT_NEAR(s.readings["cmd-1"].answeredUnix - s.readings["cmd-2"].answeredUnix, 0.25, 0.01)
        << "each value carries the time of the exchange that gave it";
    EXPECT_FALSE(s.readings["cmd-3"].good) << "a value that never came off the line";
    EXPECT_EQ(s.readings["cmd-3"].code, kNoCurrentAnswer);

    // The line dies: every exchange fails, but the library still serves the
    // held answers with 0 while they are younger than its own limit.
    const auto t1 = t0 + std::chrono::milliseconds(100);
    f.store.RecordCycle({"ups", 1}, {Read{"cmd-1", 50206, ""}, Read{"cmd-2", 0, "221.0", true, 350}},
                        UnitStore::Exchanges{0, 1, 50206, 0.001}, t1);
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
    EXPECT_TRUE(s.online) << "its last good exchange is 100 ms old";
    EXPECT_TRUE(s.readings["cmd-1"].good) << "its value is as current as the other values of its answer";
    EXPECT_EQ(s.readings["cmd-1"].value, "220.5");
    EXPECT_EQ(s.readings["cmd-1"].code, 50206) << "with the failure of its last read";
    EXPECT_FALSE(s.readings["cmd-2"].good) << "served with 0 from an answer 350 ms old";
    const auto t2 = t0 + std::chrono::milliseconds(301);
    f.store.RecordCycle({"ups", 1}, {Read{"cmd-1", 50206, ""}}, UnitStore::Exchanges{0, 1, 50206, 0.001}, t2);
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
    EXPECT_FALSE(s.online) << "no good exchange within max-age";
    EXPECT_EQ(s.lastFailure, 50206);
}

TEST(ServeStore, ANeighboursFailedExchangesDoNotAgeAUnitThatAnswers) {
    Fixture f;
    const auto t0 = std::chrono::steady_clock::now();
    using Read = Reading;
    f.store.RecordCycle({"ups", 1}, {Read{"cmd-1", 0, "220.5"}}, kAnswered, t0);
    f.store.RecordCycle({"ups", 2}, {Read{"cmd-1", 0, "219.0"}}, kAnswered, t0);
    // Unit 2 goes silent: its re-probe holds the line for an answer window
    // longer than unit 1's max-age before unit 1 is asked again.
    const auto t1 = t0 + std::chrono::milliseconds(450);
    f.store.RecordCycle({"ups", 2}, {Read{"cmd-1", 50203, ""}}, UnitStore::Exchanges{0, 1, 50203, 0.4}, t1);
    f.store.Refresh("ups", t1);
    UnitSnapshot one, two;
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &one));
    ASSERT_TRUE(f.store.Snapshot({"ups", 2}, &two));
    EXPECT_TRUE(one.online) << "450 ms since its answer, 400 of them spent waiting on unit 2";
    EXPECT_TRUE(one.readings["cmd-1"].good);
    EXPECT_FALSE(two.online);
    // Time that is not the neighbour's still counts.
    f.store.Refresh("ups", t0 + std::chrono::milliseconds(701));
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &one));
    EXPECT_FALSE(one.online);
    EXPECT_FALSE(one.readings["cmd-1"].good);
    // A unit that fails itself gets no such allowance.
    f.store.RecordCycle({"ups", 1}, {Read{"cmd-1", 0, "220.5"}}, kAnswered, t1);
    f.store.RecordCycle({"ups", 1}, {Read{"cmd-1", 50203, ""}}, UnitStore::Exchanges{0, 1, 50203, 0.2}, t1);
    f.store.RecordCycle({"ups", 2}, {Read{"cmd-1", 50203, ""}}, UnitStore::Exchanges{0, 1, 50203, 0.4}, t1);
    f.store.Refresh("ups", t1 + std::chrono::milliseconds(301));
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &one));
    EXPECT_FALSE(one.online);
}

// The status topic carries the collector's name, a unit's topics do not: they are built from site,
// line and address.
TEST(ServeTopics, SetTopicsAreParsedAndOthersRefused) {
    ServiceConfig c;
    c.site = "lab";
    c.collector = "a";
    Topics t(c);
    EXPECT_EQ(t.Status(), "varnex/lab/a/status");
    EXPECT_EQ(t.State("air", 3), "varnex/lab/air/3/state");
    std::string line, signal;
    int address = 0;
    ASSERT_TRUE(t.ParseSet("varnex/lab/air/3/set/cmd-9", &line, &address, &signal));
    EXPECT_EQ(line, "air");
    EXPECT_EQ(address, 3);
    EXPECT_EQ(signal, "cmd-9");
    // Refused in turn: a level too many, an address that is no number, another site, a topic that
    // is no set, and an address of four digits.
    for (const char* bad : {"varnex/lab/air/3/set/cmd-9/result", "varnex/lab/air/x/set/cmd-9", "varnex/other/air/3/set/cmd-9",
                            "varnex/lab/air/3/state", "varnex/lab/air/1234/set/cmd-1"})
        EXPECT_FALSE(t.ParseSet(bad, &line, &address, &signal)) << bad;
}

TEST(ServeDiscovery, ReadingsGetEntitiesIntoTheStateJson) {
    Fixture f;
    f.store.RecordCycle({"ups", 1}, {{"cmd-1", 0, "220.5"}, {"cmd-164", 0, "SN7"}}, kAnswered, std::chrono::steady_clock::now());
    UnitSnapshot s;
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
    ServiceConfig c;
    c.site = "lab";
    c.collector = "a";
    const auto configs = DiscoveryConfigs(Topics(c), "lab", f.line, s, true);
    ASSERT_EQ(configs.size(), 2u) << "the input voltage and the serial number";
    EXPECT_EQ(configs[0].first, "homeassistant/sensor/varnex_lab_ups_1_input__dvoltage_phase_L1/config");
    const auto j = nlohmann::json::parse(configs[0].second);
    EXPECT_EQ(j["state_topic"], "varnex/lab/ups/1/state");
    EXPECT_NE(j["value_template"].get<std::string>().find("value_json.readings.get(\"input.voltage[phase=L1]\""),
              std::string::npos)
        << j["value_template"];
    EXPECT_EQ(j["unit_of_measurement"], "V");
    EXPECT_EQ(j["availability_mode"], "all");
    EXPECT_EQ(j["availability"][0]["topic"], "varnex/lab/a/status");
    EXPECT_EQ(j["availability"][1]["topic"], "varnex/lab/ups/1/availability");
    EXPECT_TRUE(j.contains("expire_after"));
    EXPECT_EQ(j["device"]["serial_number"], "SN7") << "the identity reading tells the device";
}

// A sensor expires only when no state came for longer than its unit can stay
// online without one: a silent neighbour's re-probe holds the line for an
// answer window the store does not count against the unit, so its sensors
// must not expire then either; states published only on a change never
// come for a steady unit, so those sensors do not expire at all.
TEST(ServeDiscovery, SensorsOutliveEveryGapAnOnlineUnitsStatesCanHave) {
    struct Case {
        std::vector<int> addresses;
        bool everyCycle;
        int expireAfter;  // -1: none
    };
    const std::vector<Case> cases = {
        {{1}, true, 1},           // 300 ms max-age, alone on its line
        {{1, 2}, true, 4},        // and one answer window (3.5 s with its margins)
        {{1, 2, 3}, true, 8},
        {{1, 2}, false, -1},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.line.addresses = c.addresses;
        f.store.AddLine(f.line);
        f.store.RecordCycle({"ups", 1}, {{"cmd-1", 0, "220.5"}}, kAnswered, std::chrono::steady_clock::now());
        UnitSnapshot s;
        ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
        ServiceConfig config;
        config.site = "lab";
        const auto configs = DiscoveryConfigs(Topics(config), "lab", f.line, s, c.everyCycle);
        ASSERT_EQ(configs.size(), 1u);
        const auto j = nlohmann::json::parse(configs[0].second);
        SCOPED_TRACE(std::to_string(c.addresses.size()) + " units, every cycle " + std::to_string(c.everyCycle));
        if (c.expireAfter < 0) {
            EXPECT_FALSE(j.contains("expire_after"));
        } else {
            EXPECT_EQ(j["expire_after"], c.expireAfter);
            // No longer than the store keeps the unit online while its neighbours are re-probed.
            EXPECT_GE(j["expire_after"].get<int>() * 1000,
                      s.maxAgeMs + s.neighbours * static_cast<int>(3000));
        }
    }
}

// A unit whose line died goes stale all at once: its readings and its
// availability at the same moment, never some readings before others while
// it still counts as online.
TEST(ServeStore, ADeadLinesUnitLosesItsReadingsAndItsAvailabilityAtOnce) {
    Fixture f;
    const auto t0 = std::chrono::steady_clock::now();
    using Read = Reading;
    // One cycle of two answer groups 60 ms apart, recorded as the second came in.
    UnitStore::Exchanges two{2, 0, 0, 0};
    two.firstGoodAt = t0;
    two.lastGoodAt = t0 + std::chrono::milliseconds(60);
    f.store.RecordCycle({"ups", 1}, {Read{"cmd-1", 0, "220.5", true, 60}, Read{"cmd-17", 0, "50.0", true, 0}}, two,
                        t0 + std::chrono::milliseconds(60));
    UnitSnapshot s;
    ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
    EXPECT_NEAR(s.lastSuccessUnix - s.readings["cmd-1"].answeredUnix, 0.06, 0.01)
        << "the last success is the time of the last good answer";
    // The line is gone: nothing more is recorded, the poller only refreshes.
    for (int ms = 250; ms <= 420; ms += 10) {
        f.store.Refresh("ups", t0 + std::chrono::milliseconds(ms));
        ASSERT_TRUE(f.store.Snapshot({"ups", 1}, &s));
        SCOPED_TRACE(std::to_string(ms) + " ms after the first answer");
        EXPECT_EQ(s.readings["cmd-1"].good, s.online);
        EXPECT_EQ(s.readings["cmd-17"].good, s.online);
    }
    EXPECT_FALSE(s.online);
    EXPECT_EQ(s.readings["cmd-1"].code, kNoCurrentAnswer);
}

TEST(ServeDiscovery, UniqueIdsDifferForEveryTwoNamesAndKeepTheirPlainForm) {
    // Names of letters, digits and '-' keep the id they always had.
    EXPECT_EQ(UniqueId("lab", "ups-1", 3, "cmd-1"), "varnex_lab_ups-1_3_cmd-1");
    // Names that once shared an id.
    EXPECT_NE(UniqueId("lab", "a.b", 1, "cmd-1"), UniqueId("lab", "a_b", 1, "cmd-1"));
    EXPECT_NE(UniqueId("x_y", "z", 1, "cmd-1"), UniqueId("x", "y_z", 1, "cmd-1"));

    // Every pair of names over the characters names may hold, near the
    // joints where two parts meet: all ids differ, and each is a valid
    // discovery topic level.
    const std::vector<std::string> chars = {"a", "_", ".", "-", "1", "u", "d"};
    std::vector<std::string> names = chars;
    for (const std::string& a : chars)
        for (const std::string& b : chars) {
            names.push_back(a + b);
            for (const char* c : {"_", ".", "a"}) names.push_back(a + b + c);
        }
    std::map<std::string, std::string> seen;  // id -> the names that gave it
    for (const std::string& site : names)
        for (const std::string& line : names)
            for (int address : {1, 12})
                for (const std::string signal : {"cmd-1", "u", "_d", "a.b"}) {
                    const std::string id = UniqueId(site, line, address, signal);
                    const std::string who = site + "|" + line + "|" + std::to_string(address) + "|" + signal;
                    auto it = seen.emplace(id, who);
                    ASSERT_TRUE(it.second) << id << " for " << who << " and " << it.first->second;
                    for (char ch : id)
                        ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-') << id;
                }
}

TEST(ServeUpsd, TheStoreSourceFollowsTheLinesAndTheUnitsFreshness) {
    Fixture f;
    StoreUpsSource source(f.store);
    EXPECT_EQ(source.UpsNames(), (std::vector<std::string>{"ups-1", "ups-2"}));
    varnex::upsd::UnitReadings r;
    ASSERT_TRUE(source.Unit("ups-1", &r));
    EXPECT_TRUE(r.stale) << "never read well";
    EXPECT_EQ(r.table, "upsnxr.ini");

    const auto t0 = std::chrono::steady_clock::now();
    f.store.RecordCycle({"ups", 1}, {{"cmd-1", 0, "220.5"}, {"cmd-2", 50203, ""}}, UnitStore::Exchanges{1, 1, 50203, 0}, t0);
    ASSERT_TRUE(source.Unit("ups-1", &r));
    EXPECT_FALSE(r.stale);
    EXPECT_EQ(r.upsName, "ups-1");
    EXPECT_EQ(r.signals["cmd-1"].code, 0);
    EXPECT_EQ(r.signals["cmd-1"].value, "220.5");
    EXPECT_EQ(r.signals["cmd-2"].code, 50203) << "a failed read reaches the listener as failed";
    f.store.Refresh("ups", t0 + std::chrono::milliseconds(301));
    ASSERT_TRUE(source.Unit("ups-1", &r));
    EXPECT_TRUE(r.stale) << "past its max-age";

    // A line added or taken out of the config is in or out of the names at once.
    LineConfig text = f.line;
    text.name = "text";
    text.table = "scantak_3c.ini";
    text.addresses = {1};
    text.description = "Hall 2 UPS";
    f.store.AddLine(text);
    f.store.RemoveLine("ups");
    EXPECT_EQ(source.UpsNames(), (std::vector<std::string>{"text-1"}));
    EXPECT_FALSE(source.Unit("ups-1", &r));
    ASSERT_TRUE(source.Unit("text-1", &r));
    EXPECT_EQ(r.description, "Hall 2 UPS");
}
