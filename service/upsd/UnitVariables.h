// A unit's protocol variables, composed from its readings and its table's
// mapping: the mapped signals under their standard names, ups.status from the
// status rules, every other numeric signal under "varnex.<its name>", and a
// few that describe the unit itself (device.type, driver.name, varnex.table).
#pragma once
#include <string>
#include <vector>

#include "service/upsd/TableMapping.h"
#include "service/upsd/UpsSource.h"

namespace varnex::upsd {

struct Variable {
    std::string name;
    std::string value;
    std::string description;  // the signal's Name, for GET DESC
};

// Sorted by name; only signals read well contribute: a number in the
// protocol's unit (the signal's scale), an identity as its text; a value of
// another kind that is no number gives none. `forcedShutdown` puts FSD in
// front of ups.status.
std::vector<Variable> ComposeVariables(const TableMapping& mapping, const UnitReadings& unit, bool forcedShutdown);

// True when the mapping gives `name` once its signals read well: a variable
// a unit lacks only because its readings are not current is stale, not
// unsupported. A signal whose current value is text gives no extra variable.
bool MappingGives(const TableMapping& mapping, const UnitReadings& unit, const std::string& name);

// The flags the status rules give for the readings, in the protocol's usual
// order (OL OB LB HB RB CHRG DISCHRG BYPASS CAL OFF OVER TRIM BOOST ALARM
// TEST, then any other in table order), each once.
std::vector<std::string> StatusFlags(const TableMapping& mapping, const UnitReadings& unit);

// Those flags as ups.status shows them, one blank between two.
std::string StatusText(const TableMapping& mapping, const UnitReadings& unit);

// ups.status with FSD in front: "FSD" alone for a status that is empty.
std::string WithForcedShutdown(const std::string& status);

// A reading as the protocol shows it: its number times `scale`, with at most
// two decimals and no trailing zeros; a value that is no number, its text
// trimmed of blanks.
std::string FormatValue(const Reading& reading, double scale);

// The name a signal without a mapping is listed under: "varnex." and its
// Name up to any "(", in lower case, runs of other characters turned into
// one ".". `section` stands in for an empty Name.
std::string ExtraName(const std::string& name, const std::string& section);

}  // namespace varnex::upsd
