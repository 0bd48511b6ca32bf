// The UPS MIB (1.3.6.1.2.1.33) as one unit shows it: its objects with their
// values in the MIB's units, built from the unit's readings in the
// vocabulary of readings, and the alarms the readings raise. Knows nothing of
// SNMP's wire: the agent serves what this builds.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "service/UnitStore.h"
#include "service/upsd/TableMapping.h"

namespace varnex::service::snmp {

using Oid = std::vector<uint32_t>;

// "1.3.6.1.2.1.33.1.2.5" -> {1,3,6,...}; empty for a malformed text.
Oid ParseOid(const std::string& text);
std::string OidText(const Oid& oid);
// `prefix` is `oid` or an ancestor of it.
bool OidUnder(const Oid& oid, const Oid& prefix);

const Oid& UpsMibRoot();  // 1.3.6.1.2.1.33

struct MibValue {
    enum class Type { kInteger, kGauge, kTimeTicks, kString, kOid };
    Type type = Type::kInteger;
    long number = 0;
    std::string text;
    Oid oid;
    bool operator==(const MibValue& other) const {
        return type == other.type && number == other.number && text == other.text && oid == other.oid;
    }
};

// The well-known alarms of the MIB (upsWellKnownAlarms.N).
enum class WellKnownAlarm : uint32_t {
    kBatteryBad = 1,
    kOnBattery = 2,
    kLowBattery = 3,
    kDepletedBattery = 4,
    kTempBad = 5,
    kInputBad = 6,
    kOutputBad = 7,
    kOutputOverload = 8,
    kOnBypass = 9,
    kBypassBad = 10,
    kChargerFailed = 13,
    kUpsOutputOff = 14,
    kFanFailure = 16,
    kFuseFailure = 17,
    kGeneralFault = 18,
    kDiagnosticTestFailed = 19,
    kCommunicationsLost = 20,
    kShutdownPending = 22,
    kTestInProgress = 24,
};
Oid AlarmOid(WellKnownAlarm alarm);
std::string AlarmName(WellKnownAlarm alarm);  // "upsAlarmOnBattery"

// One row of the one table that maps the vocabulary onto the MIB.
// A row gives an object its value (`object` set) or raises an alarm while
// the reading is not 0 (`alarm` set). `reading` is a name of the vocabulary,
// or "ups.status=FLAG": the flag the table's status rules give.
struct MibRow {
    const char* reading;
    const char* object;    // a scalar's OID (without .0) or a table column's OID (without the line index); or null
    const char* name;      // the MIB's name of the object or the alarm
    int place;             // kScalar, kLine (by phase; unlabelled: line 1) or kEveryLine (every line of its table)
    double perBase;        // MIB units per base unit of the reading (10: tenths; 0: the text itself)
    WellKnownAlarm alarm;  // with no object: the alarm the reading raises
};
constexpr int kScalar = 0;
constexpr int kLine = 1;
constexpr int kEveryLine = 2;
const std::vector<MibRow>& MibRows();

// What the agent keeps of a unit between two builds.
struct UnitMemory {
    bool onBattery = false;
    double onBatterySinceUnix = 0;
};

struct UnitView {
    std::map<Oid, MibValue> objects;    // every instance with a value now, in OID order
    std::set<WellKnownAlarm> alarms;    // raised now
    bool onBattery = false;
};

struct ViewInputs {
    const UnitSnapshot* unit = nullptr;
    const upsd::TableMapping* mapping = nullptr;  // its table's status rules
    std::string agentVersion;                     // upsIdentAgentSoftwareVersion
    double nowUnix = 0;
};

// The unit's objects and alarms. A unit that is not online has only what
// its config says (its name, model, the number of lines) and the alarm
// communications lost: no reading past its max-age is shown. `memory`
// carries the time it went on battery from one build to the next. The alarm
// table's rows are not part of the view: the agent adds them (they keep
// their ids and times).
UnitView BuildUnitView(const ViewInputs& in, UnitMemory* memory);

// The OIDs that name objects (scalars without .0, table columns): an
// instance under one of them that has no value is noSuchInstance.
bool IsUpsObject(const Oid& oid);

// The alarm table's OIDs, for the agent.
Oid AlarmsPresentOid();         // upsAlarmsPresent.0
Oid AlarmColumnOid(int column); // upsAlarmEntry.column (1 id, 2 descr, 3 time)

// The traps.
Oid TrapOid(int number);  // upsTraps.N: 1 on battery, 3 alarm entry added, 4 removed
Oid ObjectOid(const char* name);  // a scalar by its MIB name, with .0: "upsEstimatedMinutesRemaining"

}  // namespace varnex::service::snmp
