// The mapping kept in the command tables, and how readings become variables
// and ups.status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/TypeCatalog.h"
#include "host/DeviceTypes.h"
#include "service/upsd/ProtocolNames.h"
#include "service/upsd/TableMapping.h"
#include "service/upsd/MappingCache.h"
#include "service/upsd/UnitVariables.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "support/AwkwardTable.h"
#include "support/TempDir.h"
#include "support/Readings.h"

using namespace varnex::upsd;

namespace {

// Checks how command tables turn into a TableMapping and how that mapping and a unit's readings
// become variables and status flags. The shipped tables are read from the configuration folder:
// UPS types must map the needed signals and keep their mapping keys last, while other device types
// must load without counting as a UPS. Small tables written by the tests cover malformed keys. The
// remaining tests call the steps directly: status rules to flags, raw text to shown value, signal
// name to variable name, and the composed list.
std::string ShippedPath(const std::string& table) { return std::string(VARNEX_CONFIG_DIR) + "/" + table; }

struct ShippedType {
    const char* table;
    bool hasStatus;  // its signals tell the supply
};

// GoogleTest finds this by argument type and prints the table's name for a failing case; without
// it the message would show the raw bytes of the struct.
void PrintTo(const ShippedType& t, std::ostream* os) { *os << t.table; }

// The UPS types whose signals cannot tell the supply.
const std::set<std::string> kWithoutStatus = {"upsmonitorlan.ini", "sk6000.ini", "upslink.ini"};

// Every row of the device-type table that is a UPS type and reads.
std::vector<ShippedType> UpsTypes() {
    std::vector<ShippedType> types;
    for (int i = 0; i < varnex::kDeviceTypes; ++i) {
        const varnex::DeviceType& row = varnex::DeviceTypes()[i];
        if (row.description.kind == varnex::DeviceKind::kUps && row.read != nullptr)
            types.push_back({row.name, kWithoutStatus.count(row.name) == 0});
    }
    return types;
}

// A catalog of the shipped tables, the UPS types as the device-type table says.
MappingCache ShippedCatalog(varnex::upsd::LogSink log = {}) {
    return MappingCache(VARNEX_CONFIG_DIR, varnex::catalog::IsUpsType, std::move(log));
}

class ShippedUpsTable : public ::testing::TestWithParam<ShippedType> {};

TEST_P(ShippedUpsTable, MapsItsSignalsAndCanTellOnlineFromOnBatteryAndLow) {
    TableMapping m;
    std::string why;
    ASSERT_TRUE(ReadTableMapping(ShippedPath(GetParam().table), &m, &why)) << why;
    EXPECT_TRUE(m.MapsAnySignal());
    std::vector<std::string> flags, variables;
    for (const SignalMapping& s : m.signals) {
        for (const StatusCase& c : s.status) flags.insert(flags.end(), c.flags.begin(), c.flags.end());
        variables.insert(variables.end(), s.variables.begin(), s.variables.end());
    }
    auto has = [](const std::vector<std::string>& v, const char* x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    if (GetParam().hasStatus) {
        for (const char* f : {"OL", "OB", "LB"}) EXPECT_TRUE(has(flags, f)) << f;
        for (const char* v : {"input.voltage", "output.voltage", "ups.load"}) EXPECT_TRUE(has(variables, v)) << v;
    }
    EXPECT_TRUE(has(variables, "output.voltage"));
}

// The mapping keys close their sections, so that keys the library reads can
// be added before them without touching them.
TEST_P(ShippedUpsTable, KeepsItsMappingKeysAtTheEndOfEachSection) {
    std::ifstream in(ShippedPath(GetParam().table));
    std::string line, section;
    bool mappingSeen = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line;
            // The order is judged within one section, so a new header starts over.
            mappingSeen = false;
            continue;
        }
        // rfind with position 0 looks only at the start of the line, which makes it a prefix test.
        const bool mapping = line.rfind("Ups", 0) == 0;
        // Fails for an ordinary key below a mapping key: UpsVar followed by Name in one section is
        // reported, Name followed by UpsVar is not.
        EXPECT_FALSE(mappingSeen && !mapping) << GetParam().table << " " << section << ": " << line;
        mappingSeen = mappingSeen || mapping;
    }
}

// A monitor takes a UPS without ups.status for one it cannot reach: a type
// whose readings cannot give it is not served, and the log says why, once.
TEST_P(ShippedUpsTable, IsServedOnlyWhenItsReadingsCanGiveTheStatus) {
    std::vector<std::string> logged;
    MappingCache catalog = ShippedCatalog([&](Severity, const std::string& text) { logged.push_back(text); });
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(catalog.UpsMapping(GetParam().table) != nullptr, GetParam().hasStatus) << k;
    if (GetParam().hasStatus) {
        EXPECT_TRUE(logged.empty());
    } else {
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(std::string("the units of ") + GetParam().table + " are not listed"), std::string::npos)
            << logged[0];
        EXPECT_NE(logged[0].find("no ups.status"), std::string::npos) << logged[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ShippedUpsTable, ::testing::ValuesIn(UpsTypes()));

// The other types' tables carry no mapping keys, and none of their units is
// served as a UPS.
TEST(ShippedTables, TypesThatAreNoUpsMapNothingAndAreNotServed) {
    MappingCache catalog = ShippedCatalog();
    for (int i = 0; i < varnex::kDeviceTypes; ++i) {
        const varnex::DeviceType& row = varnex::DeviceTypes()[i];
        if (row.description.kind == varnex::DeviceKind::kUps && row.read != nullptr) continue;
        TableMapping m;
        std::string why;
        ASSERT_TRUE(ReadTableMapping(ShippedPath(row.name), &m, &why)) << why;
        EXPECT_FALSE(m.MapsAnySignal()) << row.name;
        EXPECT_EQ(nullptr, catalog.UpsMapping(row.name)) << row.name;
    }
}

// Whether a type is a UPS is its row's to say, not its table's: a battery
// monitor's table that carries mapping keys does not make its units UPS
// units, and a UPS type whose table maps nothing is left out with the reason.
TEST(MappingCache, TheRowSaysWhichTypesAreUps) {
    varnex::test::TempDir folder;
    const std::string mapped = "[cmd-1]\nName=Supply\nUpsVar=ups.load\nUpsStatus=0:OL,1:OB\n";
    folder.Write("batteryadu.ini", mapped);
    folder.Write("upsnxr.ini", "[cmd-1]\nName=Supply\n");
    folder.Write("ul33.ini", mapped);
    std::vector<std::string> logged;
    MappingCache catalog(folder.path(), varnex::catalog::IsUpsType,
                        [&](Severity, const std::string& text) { logged.push_back(text); });
    EXPECT_EQ(nullptr, catalog.UpsMapping("batteryadu.ini"));
    EXPECT_TRUE(logged.empty()) << "no word of a type that is no UPS";
    EXPECT_EQ(nullptr, catalog.UpsMapping("upsnxr.ini"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("upsnxr.ini maps none of its signals"), std::string::npos) << logged[0];
    EXPECT_NE(nullptr, catalog.UpsMapping("ul33.ini"));
    EXPECT_EQ(nullptr, MappingCache(folder.path(), {}).UpsMapping("ul33.ini")) << "no test of types: no UPS type";
}

struct BadKey {
    const char* key;
    const char* problem;  // part of the message
};

const BadKey kBadKeys[] = {
    {"UpsScale=ten", "UpsScale \"ten\""},      {"UpsScale=0", "UpsScale \"0\""},
    {"UpsStatus=one:OB", "does not start with a number"}, {"UpsStatus=1:", "names no flag"},
    {"UpsStatus=1:OB,", "names no flag"},      {"UpsStatus=1:ob", "flag \"ob\""},
    {"UpsVar=input voltage!", "\"voltage!\""}, {"UpsVar=", "UpsVar is empty"},
};

TEST(TableMapping, AMalformedKeyIsRefusedNamingItsSection) {
    varnex::test::TempDir folder;
    for (const BadKey& b : kBadKeys) {
        // The bad key goes into the second section, so a message that merely named the first one
        // would fail.
        const std::string path = folder.Write("bad.ini", std::string("[cmd-1]\nName=x\n\n[cmd-7]\nName=y\n") + b.key + "\n");
        TableMapping m;
        std::string why;
        EXPECT_FALSE(ReadTableMapping(path, &m, &why)) << b.key;
        EXPECT_NE(why.find("[cmd-7]"), std::string::npos) << why;
        EXPECT_NE(why.find(b.problem), std::string::npos) << why;
    }
    TableMapping m;
    std::string why;
    // A missing file is refused too, and the message has to name it.
    EXPECT_FALSE(ReadTableMapping(folder.path() + "/missing.ini", &m, &why));
    EXPECT_NE(why.find("missing.ini"), std::string::npos);
}

// A FIFO in place of a table is refused at once, not opened (an open would
// wait for a writer, holding up the listener's catalog).
TEST(TableMapping, AFifoIsNoTableAndIsNotOpened) {
    varnex::test::TempDir folder;
    const std::string fifo = folder.path() + "/kehua.ini";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::atomic<bool> done{false};
    bool read = true;
    std::string why;
    std::thread reader([&] {
        TableMapping m;
        read = ReadTableMapping(fifo, &m, &why);
        done = true;
    });
    for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool finished = done;
    if (!finished) {
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets a held open go
        if (writer >= 0) close(writer);
    }
    reader.join();
    ASSERT_TRUE(finished) << "the read waited on the FIFO";
    EXPECT_FALSE(read);
    EXPECT_NE(why.find("kehua.ini"), std::string::npos) << why;
}

struct StatusCaseRow {
    std::vector<std::pair<const char*, const char*>> rules;  // one section each: UpsStatus, reading ("" failed)
    const char* status;
};

// A numbered rule picks the flags of the matching number, and the reading is compared as a number:
// 2.000000 matches case 2 and gives OL BYPASS, while 3 matches no case and gives an empty status.
// A bare flag such as LB applies at 1 and not at 0.
const StatusCaseRow kStatusRows[] = {
    {{{"0:OL,1:OB,2:OL BYPASS", "0"}}, "OL"},
    {{{"0:OL,1:OB,2:OL BYPASS", "1"}}, "OB"},
    {{{"0:OL,1:OB,2:OL BYPASS", "2.000000"}}, "OL BYPASS"},
    {{{"0:OL,1:OB,2:OL BYPASS", "3"}}, ""},
    // flags in the protocol's order, each once, whatever the table's order
    {{{"LB", "1"}, {"0:OL,1:OB", "1"}, {"OB", "1"}}, "OB LB"},
    {{{"LB", "0"}, {"0:OL,1:OB", "1"}}, "OB"},
    {{{"1:CHRG,2:DISCHRG", "2"}, {"0:OL,1:OB", "1"}, {"OVER", "1"}}, "OB DISCHRG OVER"},
    // a failed read says nothing
    {{{"0:OL,1:OB", ""}, {"LB", "1"}}, "LB"},
    // texts: "1"/"0" as the one-character decoder gives them; other text is no number
    {{{"0:OL,1:OB", " 1 "}, {"LB", "yes"}}, "OB"},
    {{{"0:OL,1:OB", "0"}, {"XTRA", "1"}}, "OL XTRA"},
};

TEST(StatusFlags, AreComposedFromTheRulesOfTheTable) {
    for (const StatusCaseRow& row : kStatusRows) {
        TableMapping m;
        UnitReadings u;
        int n = 0;
        for (const auto& rule : row.rules) {
            SignalMapping s;
            s.section = "cmd-" + std::to_string(++n);
            std::string why;
            ASSERT_TRUE(ParseStatusRule(rule.first, &s.status, &why)) << why;
            m.signals.push_back(s);
            u.signals[s.section] = std::string(rule.second).empty() ? varnex::test::NoValue(50203) : varnex::test::CurrentReading(rule.second);
        }
        std::string status;
        for (const std::string& f : StatusFlags(m, u)) status += (status.empty() ? "" : " ") + f;
        EXPECT_EQ(status, row.status) << row.rules.front().first << " = " << row.rules.front().second;
    }
}

TEST(FormatValue, ShowsNumbersScaledWithoutNoiseAndTextsTrimmed) {
    const struct {
        const char* raw;
        double scale;
        const char* shown;
    } rows[] = {
        {"219.600006", 1, "219.6"}, {"100.000000", 1, "100"}, {"031", 1, "31"},     {"46", 60, "2760"},
        {"2203", 0.1, "220.3"},     {"-0.001", 1, "0"},       {"-15.25", 1, "-15.25"}, {" TL-3000   ", 1, "TL-3000"},
        {"", 1, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(FormatValue(varnex::test::CurrentReading(r.raw), r.scale), r.shown) << r.raw;
}

// Each shipped UPS type's readings as the protocol shows them: in its units
// (VA, W, s, V), nominal voltages in the sense of the measured ones, identity
// as the unit's text and under every name the protocol's clients look for.
struct ShownCase {
    const char* table;
    const char* section;
    const char* raw;       // as the library returns it
    const char* variable;
    const char* shown;     // nullptr: the signal must not give the variable
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.table << " " << c.section << " " << c.variable; }

const ShownCase kShownCases[] = {
    // ratings in kVA and kW: the protocol's clients read VA and W
    {"upsnxr.ini", "cmd-144", "60.000000", "ups.power.nominal", "60000"},
    {"upsuh31.ini", "cmd-74", "20.000000", "ups.power.nominal", "20000"},
    {"ul33.ini", "cmd-92", "80.000000", "ups.power.nominal", "80000"},
    {"hipulse_u.ini", "cmd-54", "80", "ups.power.nominal", "80000"},
    {"hipulse_u.ini", "cmd-55", "72", "ups.realpower.nominal", "72000"},
    {"Paradigmups.ini", "cmd-55", "72.500000", "ups.realpower.nominal", "72500"},
    {"kehua.ini", "cmd-37", "1089", "ups.realpower", "1089"},
    // minutes left: seconds; tenths of a volt: volts
    {"upsnxr.ini", "cmd-34", "66.000000", "battery.runtime", "3960"},
    {"kehua.ini", "cmd-22", "0046", "battery.runtime", "2760"},
    {"sk6000.ini", "cmd-1", "2203", "output.voltage", "220.3"},
    {"upsnxr.ini", "cmd-33", "100.000000", "battery.charge", "100"},
    // a three-phase unit's rated input voltage is between two lines: never
    // the line-to-neutral nominal beside the line-to-neutral input.voltage
    {"upsnxr.ini", "cmd-147", "380.000000", "input.voltage.nominal", nullptr},
    {"upsnxr.ini", "cmd-147", "380.000000", "input.L1-L2.voltage.nominal", "380"},
    {"ul33.ini", "cmd-89", "380.000000", "input.voltage.nominal", nullptr},
    {"hipulse_u.ini", "cmd-58", "380", "input.voltage.nominal", nullptr},
    {"Paradigmups.ini", "cmd-58", "380.000000", "input.voltage.nominal", nullptr},
    {"upsnxr.ini", "cmd-145", "220.000000", "output.voltage.nominal", "220"},
    // the measured voltages between two lines under the protocol's names
    {"ul33.ini", "cmd-4", "381.200012", "input.L1-L2.voltage", "381.2"},
    {"ul33.ini", "cmd-58", "379.5", "input.bypass.L3-L1.voltage", "379.5"},
    {"ul33.ini", "cmd-4", "381.200012", "input.voltage", nullptr},
    // identity: the text as the unit gives it, under each of its names
    {"upsnxr.ini", "cmd-165", "0312", "ups.firmware", "0312"},
    {"upsnxr.ini", "cmd-164", "012612003333", "ups.serial", "012612003333"},
    {"upsnxr.ini", "cmd-164", "012612003333", "device.serial", "012612003333"},
    {"kehua.ini", "cmd-32", "TL-2000   ", "device.model", "TL-2000"},
    {"kehua.ini", "cmd-32", "TL-2000   ", "ups.model", "TL-2000"},
    {"kehua.ini", "cmd-33", " V1.07    ", "ups.firmware", "V1.07"},
};

class ShownValue : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownValue, IsInTheProtocolsUnitsAndMeanings) {
    const ShownCase& c = GetParam();
    MappingCache catalog = ShippedCatalog();
    TableMapping unlisted;
    const TableMapping* m = catalog.UpsMapping(c.table);
    if (m == nullptr) {  // a type not listed: its mapping as it stands
        std::string why;
        ASSERT_TRUE(ReadTableMapping(ShippedPath(c.table), &unlisted, &why)) << why;
        m = &unlisted;
    }
    UnitReadings u;
    u.table = c.table;
    u.signals[c.section] = varnex::test::CurrentReading(c.raw);
    std::map<std::string, std::string> shown;
    for (const Variable& v : ComposeVariables(*m, u, false)) shown[v.name] = v.value;
    if (c.shown == nullptr) {
        EXPECT_EQ(shown.count(c.variable), 0u) << shown[c.variable];
    } else {
        ASSERT_EQ(shown.count(c.variable), 1u);
        EXPECT_EQ(shown[c.variable], c.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShownValue, ::testing::ValuesIn(kShownCases));

TEST(ProtocolScale, TakesATablesUnitToTheProtocolsUnit) {
    const struct {
        const char* unit;
        double scale;
    } rows[] = {
        {"kVA", 1000}, {"VA", 1}, {"kW", 1000}, {"W", 1},  {"min", 60}, {"h", 3600}, {"s", 1},   {"0.1 V", 0.1},
        {"V", 1},      {"A", 1},  {"Hz", 1},    {"C", 1},  {"%", 1},    {"%RH", 1},  {"Ah", 1},  {"", 1},
        {"cells", 1},  {"alarm bits", 1},
    };
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(ProtocolScaleOf(r.unit), r.scale) << r.unit;
}

// A hand-edited table maps as the library reads it: the signal behind a byte
// order mark, the first of a key given twice, single quotes dropped, keys in
// other letter cases, a '[' line without ']' opening nothing and a section
// given again adding nothing.
TEST(TableMapping, AnAwkwardTableAsTheLibraryReadsIt) {
    varnex::test::TempDir folder;
    const std::string path = folder.Write("awkward.ini", varnex::test::AwkwardTableText());
    TableMapping m;
    std::string why;
    ASSERT_TRUE(ReadTableMapping(path, &m, &why)) << why;
    std::vector<std::string> sections;
    std::map<std::string, const SignalMapping*> bySection;
    for (const SignalMapping& s : m.signals) {
        sections.push_back(s.section);
        bySection[s.section] = &s;
    }
    std::vector<std::string> expected;
    for (const std::string& name : varnex::test::AwkwardTableSections()) expected.push_back(varnex::platform::Lower(name));
    EXPECT_EQ(sections, expected);
    for (const varnex::test::AwkwardKey& k : varnex::test::AwkwardTableKeys()) {
        char library[64];
        varnex::platform::ProfileString(k.section, k.key, "", library, sizeof library, path.c_str());
        ASSERT_STREQ(library, k.value) << k.section << " " << k.key;
        const auto found = bySection.find(k.section);
        if (found == bySection.end()) {
            EXPECT_STREQ("", k.value) << k.section << " is mapped nowhere, yet the library reads " << k.key;
            continue;
        }
        const SignalMapping& s = *found->second;
        const std::string key = k.key;
        std::string mapped;
        if (key == "Name") mapped = s.name;
        else if (key == "Unit") mapped = s.unit;
        else if (key == "Kind") mapped = s.kind;
        else if (key == "Reading") mapped = s.reading;
        else if (key == "UpsVar") mapped = s.variables.empty() ? "" : s.variables.front();
        EXPECT_EQ(mapped, k.value) << k.section << " " << k.key;
    }
}

// A table's own keys win over the rules: UpsScale over its Unit, UpsVar over
// its reading's names.
TEST(TableMapping, UpsScaleAndUpsVarWinOverTheRules) {
    varnex::test::TempDir folder;
    const std::string path = folder.Write("own.ini",
                                          "[cmd-1]\nName=Time left\nUnit=min\nReading=battery.runtime\n"
                                          "Kind=measurement\nUpsVar=battery.runtime\nUpsScale=1\n\n"
                                          "[cmd-2]\nName=Serial\nReading=ups.serial\nKind=identity\nUpsVar=ups.serial\n\n"
                                          "[cmd-3]\nName=Time left\nUnit=min\nUpsVar=varnex.minutes.left\n");
    TableMapping m;
    std::string why;
    ASSERT_TRUE(ReadTableMapping(path, &m, &why)) << why;
    UnitReadings u;
    u.signals = {{"cmd-1", varnex::test::CurrentReading("12")},
                 {"cmd-2", varnex::test::CurrentReading("0042")},
                 {"cmd-3", varnex::test::CurrentReading("12")}};
    std::map<std::string, std::string> shown;
    for (const Variable& v : ComposeVariables(m, u, false)) shown[v.name] = v.value;
    EXPECT_EQ(shown["battery.runtime"], "12");
    EXPECT_EQ(shown["ups.serial"], "0042");
    EXPECT_EQ(shown.count("device.serial"), 0u);
    EXPECT_EQ(shown["varnex.minutes.left"], "720");
}

// The rules name variables of UPS types only: a battery monitor's identity
// does not make its table a UPS type.
TEST(TableMapping, ATableWithoutMappingKeysGetsNoVariablesFromItsReadings) {
    varnex::test::TempDir folder;
    const std::string path =
        folder.Write("bms.ini", "[cmd-1]\nName=Serial\nReading=ups.serial\nKind=identity\n\n"
                                "[cmd-2]\nName=Line voltage\nUnit=V\nReading=input.line_voltage\nLabel=phase=L1-L2\n");
    TableMapping m;
    std::string why;
    ASSERT_TRUE(ReadTableMapping(path, &m, &why)) << why;
    EXPECT_FALSE(m.MapsAnySignal());
    for (const SignalMapping& s : m.signals) EXPECT_TRUE(s.variables.empty()) << s.section;
}

// Whatever follows an opening parenthesis is dropped, and signs such as +/- leave no stray dots.
// With no name at all, the section name takes its place.
TEST(ExtraName, IsTheSignalNameInLowerCaseDotted) {
    EXPECT_EQ(ExtraName("Input voltage B", "cmd-2"), "varnex.input.voltage.b");
    EXPECT_EQ(ExtraName("Supply mode (0 inverter, 1 battery, 2 bypass)", "cmd-19"), "varnex.supply.mode");
    EXPECT_EQ(ExtraName("DC bus voltage +/-", "cmd-3"), "varnex.dc.bus.voltage");
    EXPECT_EQ(ExtraName("", "cmd-4"), "varnex.cmd-4");
}

TEST(ComposeVariables, GivesASecondSignalOfTheSameNameItsSectionNumber) {
    TableMapping m;
    for (const char* section : {"cmd-4", "cmd-36"}) {
        SignalMapping s;
        s.section = section;
        s.name = "Load";
        m.signals.push_back(s);
    }
    UnitReadings u;
    u.table = "t.ini";
    u.signals = {{"cmd-4", varnex::test::CurrentReading("31")}, {"cmd-36", varnex::test::CurrentReading("32")}};
    std::vector<std::string> shown;
    for (const Variable& v : ComposeVariables(m, u, false)) shown.push_back(v.name + "=" + v.value);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "varnex.load=31"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "varnex.load.36=32"), shown.end());
}

}  // namespace
