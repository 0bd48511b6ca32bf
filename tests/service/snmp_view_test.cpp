// The UPS MIB as a unit shows it, built from readings in the vocabulary:
// the MIB's units, lines by phase, the alarms, and nothing but the config's
// facts for a unit past its max-age. The alarm table's ids and changes. The
// config section.
#include <gtest/gtest.h>

#include "service/ConfigReader.h"
#include "service/snmp/AlarmBook.h"
#include "service/snmp/UpsMib.h"
#include "support/Readings.h"

using namespace varnex::service;
using namespace varnex::service::snmp;

namespace {

// Checks the SNMP view without a master or a line. A ViewFixture turns a short list of Signal rows
// into the unit snapshot and status mapping that BuildUnitView takes, and the tests look up the
// resulting objects by OID and compare the alarm set. Time is an argument, and the fixture's
// UnitMemory lasts from one Build to the next, so the sequence of calls is part of what the
// on-battery test checks. AlarmBook and the config's snmp section are tested directly, with alarm
// sets and YAML text as input.
struct Signal {
    const char* reading;
    const char* label;
    const char* unit;
    const char* value;  // nullptr: no current value
};

// Rows are numbered cmd-1, cmd-2 and so on in list order, and that name is the key joining a
// signal's description to its reading. A test can change unit between two Build calls to simulate
// a new cycle.
class ViewFixture {
public:
    explicit ViewFixture(const std::vector<Signal>& signals, bool online = true) {
        auto infos = std::make_shared<std::vector<varnex::catalog::SignalInfo>>();
        int n = 1;
        for (const Signal& s : signals) {
            varnex::catalog::SignalInfo info;
            info.signal = "cmd-" + std::to_string(n++);
            info.reading = s.reading;
            info.label = s.label;
            info.unit = s.unit;
            info.kind = "measurement";
            infos->push_back(info);
            // A null value still makes an entry, one that holds no current value. This is the case
            // of a signal that was asked for but not answered, not of one the unit lacks.
            unit.readings[info.signal] =
                s.value != nullptr ? varnex::test::CurrentReading(s.value) : varnex::test::NoValue(kNoCurrentAnswer);
            if (std::string(s.reading) == "ups.supply") supplySection = info.signal;
        }
        unit.signals = infos;
        unit.online = online;
        unit.upsName = "com1-3";
        unit.model = "TestUps";
        unit.description = "Hall 1";
        // Without an ups.supply row there is no status mapping, as for a type whose supply is not
        // known. With one, the raw value 0 stands for line power, 1 for battery and 2 for bypass.
        if (!supplySection.empty()) {
            varnex::upsd::SignalMapping m;
            m.section = supplySection;
            std::string why;
            EXPECT_TRUE(varnex::upsd::ParseStatusRule("0:OL,1:OB,2:OL BYPASS", &m.status, &why)) << why;
            mapping.signals.push_back(m);
        }
    }
    // Passes pointers to the fixture's own members, so the inputs are valid for the length of the
    // call. Calls must go forward in time, because the memory they share holds when the unit went
    // on battery.
    UnitView Build(double nowUnix = 1000) {
        ViewInputs in;
        in.unit = &unit;
        in.mapping = &mapping;
        in.agentVersion = "test";
        in.nowUnix = nowUnix;
        return BuildUnitView(in, &memory);
    }
    UnitSnapshot unit;
    varnex::upsd::TableMapping mapping;
    UnitMemory memory;
    std::string supplySection;
};

// Gives -999999 for an absent object, so a missing one fails its comparison. It reads only the
// number, so an object holding text or an OID needs another check.
long At(const UnitView& view, const std::string& oid) {
    auto found = view.objects.find(ParseOid(oid));
    return found == view.objects.end() ? -999999 : found->second.number;
}
bool Has(const UnitView& view, const std::string& oid) { return view.objects.count(ParseOid(oid)) != 0; }

// The rows include near-duplicates on purpose: a total load beside the phase's, and a string
// voltage of 999 beside the battery's own, so that picking the wrong one shows in the result.
const std::vector<Signal> kThreePhase = {
    {"input.voltage", "phase=L1", "V", "220.5"},   {"input.voltage", "phase=L2", "V", "221.4"},
    {"input.voltage", "phase=L3", "V", "219.6"},   {"input.frequency", "", "Hz", "49.97"},
    {"output.current", "phase=L1", "A", "25.55"},  {"output.realpower", "phase=L1", "kW", "5.2"},
    {"ups.load", "phase=L1", "%", "28"},            {"ups.load", "", "%", "31"},
    {"battery.runtime", "", "min", "66"},          {"battery.voltage", "", "0.1 V", "5421"},
    {"battery.voltage", "string=1", "V", "999"},   {"battery.charge", "", "%", "100"},
    {"ups.power.nominal", "", "kVA", "60"},        {"ups.supply", "", "", "0"},
    {"alarm.output_overload", "phase=L1", "", "0"}, {"alarm.output_overload", "phase=L2", "", "1"},
    {"alarm.fan", "", "", "0"},
};

}  // namespace

TEST(SnmpView, ReadingsTakeTheMibsUnitsAndLines) {
    ViewFixture f(kThreePhase);
    const UnitView v = f.Build();
    const std::string in = "1.3.6.1.2.1.33.1.3.";
    const std::string out = "1.3.6.1.2.1.33.1.4.";
    EXPECT_EQ(At(v, in + "2.0"), 3);            // three input lines
    // 220.5 becomes 221 and, two lines below, 219.6 becomes 220: rounded to the nearest volt, not
    // cut off.
    EXPECT_EQ(At(v, in + "3.1.3.1"), 221);      // RMS Volts, rounded
    EXPECT_EQ(At(v, in + "3.1.3.3"), 220);
    // The unit gives one unlabelled frequency, 49.97 Hz. In tenths that is 499.7, rounded to 500,
    // and it is repeated on each of the three lines.
    for (const char* line : {"1", "2", "3"}) EXPECT_EQ(At(v, in + "3.1.2." + line), 500) << line;  // 0.1 Hz, every line
    // 25.55 A is 255.5 tenths, rounded up to 256.
    EXPECT_EQ(At(v, out + "4.1.3.1"), 256);     // 0.1 RMS Amp
    EXPECT_EQ(At(v, out + "4.1.4.1"), 5200);    // kW to W
    EXPECT_EQ(At(v, out + "4.1.5.1"), 28);      // the phase's load, not the unlabelled total
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.2.3.0"), 66);    // minutes stay minutes
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.2.5.0"), 5421);  // 0.1 V from 0.1 V, the unit's own over the string's
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.2.4.0"), 100);
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.9.5.0"), 60000);  // kVA to VA
    EXPECT_EQ(At(v, out + "1.0"), 3);           // normal
    // One phase is enough: L2 reports 1 while L1 reports 0. The fan's 0 raises nothing, and the
    // comparison of whole sets rules out extra alarms.
    EXPECT_EQ(v.alarms, (std::set<WellKnownAlarm>{WellKnownAlarm::kOutputOverload}));
}

TEST(SnmpView, AnUnlabelledReadingIsLineOneOfASinglePhaseType) {
    ViewFixture f({{"output.voltage", "", "V", "230.2"}, {"ups.load", "", "%", "12"}});
    const UnitView v = f.Build();
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.4.3.0"), 1);
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.4.4.1.2.1"), 230);
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.4.4.1.5.1"), 12);
    EXPECT_FALSE(Has(v, "1.3.6.1.2.1.33.1.3.2.0"));  // no input readings: no input table
}

TEST(SnmpView, OnBatteryCountsItsSecondsAndSetsTheSource) {
    ViewFixture f(kThreePhase);
    // Builds once on line power, so that the memory has seen the unit before the change to
    // battery.
    f.Build(1000);
    f.unit.readings[f.supplySection] = varnex::test::CurrentReading("1");
    UnitView v = f.Build(1010);
    EXPECT_TRUE(v.alarms.count(WellKnownAlarm::kOnBattery));
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.4.1.0"), 5);
    // Seconds count from the first view that shows battery, at 1010, and not from the earlier one
    // at 1000. The view at 1042 therefore gives 32, and leaving battery brings the count back to
    // 0.
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.2.2.0"), 0);
    v = f.Build(1042);
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.2.2.0"), 32);
    f.unit.readings[f.supplySection] = varnex::test::CurrentReading("2");
    v = f.Build(1050);
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.4.1.0"), 4);  // bypass
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.2.2.0"), 0);
    EXPECT_TRUE(v.alarms.count(WellKnownAlarm::kOnBypass));
}

TEST(SnmpView, AUnitPastItsMaxAgeShowsNoReadingOnlyCommunicationsLost) {
    ViewFixture f(kThreePhase, /*online=*/false);
    const UnitView v = f.Build();
    EXPECT_EQ(v.alarms, (std::set<WellKnownAlarm>{WellKnownAlarm::kCommunicationsLost}));
    for (const auto& object : v.objects) {
        // The loop is an allow list, so an object added to the view later fails here unless it is
        // a fact of the configuration. Line counts and indexes qualify because they follow from
        // the unit's signal list, not from its answers.
        const std::string oid = OidText(object.first);
        const bool configFact = oid.rfind("1.3.6.1.2.1.33.1.1.", 0) == 0 ||  // ident
                                oid == "1.3.6.1.2.1.33.1.3.2.0" || oid == "1.3.6.1.2.1.33.1.4.3.0" ||
                                oid.rfind("1.3.6.1.2.1.33.1.3.3.1.1.", 0) == 0 ||  // line indexes
                                oid.rfind("1.3.6.1.2.1.33.1.4.4.1.1.", 0) == 0;
        EXPECT_TRUE(configFact) << oid << " is shown for a unit past its max-age";
    }
    EXPECT_TRUE(IsUpsObject(ParseOid("1.3.6.1.2.1.33.1.3.3.1.3.1")));  // so a get of it is noSuchInstance
    // A group the view does not serve must not be claimed, otherwise a get of it would look like a
    // value missing for the moment.
    EXPECT_FALSE(IsUpsObject(ParseOid("1.3.6.1.2.1.33.1.7.1.0")));
}

TEST(SnmpView, AReadingWithoutACurrentValueIsLeftOut) {
    ViewFixture f({{"output.voltage", "", "V", nullptr}, {"battery.charge", "", "%", "80"}});
    // The unanswered voltage gives no object at all, neither 0 nor an old value, and does not
    // disturb the charge beside it.
    const UnitView v = f.Build();
    EXPECT_FALSE(Has(v, "1.3.6.1.2.1.33.1.4.4.1.2.1"));
    EXPECT_EQ(At(v, "1.3.6.1.2.1.33.1.2.4.0"), 80);
}

TEST(SnmpAlarmBook, AnAlarmKeepsItsIdAndTimeUntilItGoes) {
    AlarmBook book;
    // Update takes the complete set of alarms now present and returns only the difference from the
    // previous call. Giving the same set again, as at 300, adds nothing.
    auto change = book.Update({WellKnownAlarm::kOnBattery}, 100);
    ASSERT_EQ(change.added.size(), 1u);
    EXPECT_EQ(change.added[0].id, 1u);
    change = book.Update({WellKnownAlarm::kOnBattery, WellKnownAlarm::kLowBattery}, 200);
    ASSERT_EQ(change.added.size(), 1u);
    EXPECT_EQ(change.added[0].id, 2u);
    EXPECT_TRUE(change.removed.empty());
    EXPECT_TRUE(book.Update({WellKnownAlarm::kOnBattery, WellKnownAlarm::kLowBattery}, 300).added.empty());
    change = book.Update({WellKnownAlarm::kLowBattery}, 400);
    ASSERT_EQ(change.removed.size(), 1u);
    EXPECT_EQ(change.removed[0].alarm, WellKnownAlarm::kOnBattery);
    ASSERT_EQ(book.Entries().size(), 1u);
    EXPECT_EQ(book.Entries()[0].id, 2u);
    // The time is that of the update that raised the alarm, 200, untouched by the later updates at
    // 300 and 400.
    EXPECT_EQ(book.Entries()[0].raisedTicks, 200u);
    change = book.Update({WellKnownAlarm::kLowBattery, WellKnownAlarm::kOnBattery}, 500);
    EXPECT_EQ(change.added.at(0).id, 3u);  // a new entry, not the old id again
    std::map<Oid, MibValue> objects;
    book.AddTo(&objects);
    EXPECT_EQ(objects.at(AlarmsPresentOid()).number, 2);
    // A row's OID is the column's with the alarm's id appended, so id 3 is the on-battery alarm
    // raised again at 500.
    Oid descr = AlarmColumnOid(2);
    descr.push_back(3);
    EXPECT_EQ(objects.at(descr).oid, AlarmOid(WellKnownAlarm::kOnBattery));
}

TEST(SnmpConfig, TheSectionIsOffUnlessGivenAndItsDefaultUpsMustBeAUnit) {
    // Addresses 1-2 on line com1 make the units com1-1 and com1-2, the only names default_ups can
    // take here.
    const std::string head = "site: lab\nhost: " + std::string(VARNEX_SOURCE_DIR) +
                             "\nlines:\n  - name: com1\n    port: 1\n    table: upsnxr.ini\n    addresses: 1-2\n";
    ServiceConfig config;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(ParseConfig(head, "t.yaml", VARNEX_SOURCE_DIR, &config, &errors));
    EXPECT_FALSE(config.snmp.enabled);
    // A bare key with nothing under it is enough to switch the output on, with the default socket.
    ASSERT_TRUE(ParseConfig(head + "snmp:\n", "t.yaml", VARNEX_SOURCE_DIR, &config, &errors));
    EXPECT_TRUE(config.snmp.enabled);
    EXPECT_EQ(config.snmp.agentx, "/var/agentx/master");
    ASSERT_TRUE(ParseConfig(head + "snmp:\n  agentx: tcp:127.0.0.1:705\n  default_ups: com1-2\n  ping_interval: 2s\n",
                            "t.yaml", VARNEX_SOURCE_DIR, &config, &errors));
    EXPECT_EQ(config.snmp.agentx, "tcp:127.0.0.1:705");
    EXPECT_EQ(config.snmp.defaultUps, "com1-2");
    EXPECT_EQ(config.snmp.pingIntervalMs, 2000);
    // The three mistakes are a unit outside the configured addresses, a key the section does not
    // have, and an interval that is too short.
    struct Bad {
        const char* section;
        const char* says;
    } bad[] = {{"snmp:\n  default_ups: com1-7\n", "default_ups"},
               {"snmp:\n  community: public\n", "community"},
               {"snmp:\n  ping_interval: 10ms\n", "ping_interval"}};
    for (const Bad& b : bad) {
        // Cleared each time so that errors[0] belongs to this section and not to the one before.
        errors.clear();
        EXPECT_FALSE(ParseConfig(head + b.section, "t.yaml", VARNEX_SOURCE_DIR, &config, &errors)) << b.section;
        ASSERT_FALSE(errors.empty()) << b.section;
        EXPECT_NE(errors[0].message.find(b.says), std::string::npos) << errors[0].message;
    }
}
