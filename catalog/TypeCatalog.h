// What the tools tell people about each device type, all of it from the
// library's device-type table: the device model, its protocol family, the bus
// addresses it takes, its usual line settings, its answer groups (from the
// driver's own group table) and its set command; whether a shipped table
// exists comes from the config folder.
// The facts are made once, at the first look, and never change after: any
// thread may read them.
#pragma once
#include <utility>
#include <string>
#include <vector>

#include "host/DeviceTypes.h"

namespace varnex::catalog {

// Signals answered by one request, and the signals that always send it.
// Read-only once made: any thread may call it.
struct AnswerGroup {
    std::vector<std::pair<int, int>> ranges;  // signal numbers, first..last
    std::vector<int> polls;                   // in the order they are read
    bool Holds(int number) const;
    std::string RangeText() const;            // "1-15", "1-20,31"
};

struct TypeFacts {
    std::string name;          // command-table name
    std::string model;         // device model the driver is named after
    std::string kind;          // "UPS", "battery monitor", "air-conditioner"
    bool ups = false;          // a UPS type: the UPS outputs serve its units
    std::string family;        // protocol family
    bool reads = true;
    bool sets = false;
    int firstAddress = 1;      // bus addresses a host may give
    int lastAddress = 20;
    bool addressSent = true;   // false: the address plays no part on the line
    std::vector<AnswerGroup> groups;  // empty: see groupNote
    bool fillGroupsFirst = false;     // every read polls while any group is empty
    std::string groupNote;     // how reads are answered when not by groups
    std::vector<int> setOnly;  // signals only a set uses (a poll skips them)
    int setValueLength = 0;    // characters of the value the set frame carries (0: it takes none)
    bool setSends = true;      // false: the set command puts nothing on the line
    std::string setSignal;     // the set command the demo sends ...
    std::string setValue;      // ... with this value text
    std::string setNote;
    SetReplyForm setReply = SetReplyForm::kReturnCode;  // how the unit answers a set
    std::vector<TypeCode> codes;  // read results whose meaning is the type's own
    LineSettings line;            // the settings its units usually have
};

// The facts of a command-table name; nullptr for a name that is not a device type.
const TypeFacts* FindTypeFacts(const std::string& name);
// True when `name` is a device type whose units are UPS units.
bool IsUpsType(const std::string& name);

// "7 groups: 1-15 (poll 1), 16-40 (poll 16), ..." or the note.
std::string DescribeGroups(const TypeFacts& facts);
// "1 to 20".
std::string DescribeAddresses(const TypeFacts& facts);

// One row of the device-type table as the command shows it.
struct TypeRow {
    int number = 0;            // from 1, table order
    std::string name;
    const TypeFacts* facts = nullptr;  // never null
    bool reads = false;
    bool sets = false;
    bool shippedTable = false; // <host>/config/<name> exists
};

// Every row, in the library's table order.
std::vector<TypeRow> AllTypes(const std::string& hostDir);
// The row of an exact name; false when the name is not a device type.
bool FindType(const std::string& hostDir, const std::string& name, TypeRow* row);

// "a, b, c" of the names of the rows that pass `keep`.
template <class Keep>
std::string NameList(const std::vector<TypeRow>& rows, Keep keep) {
    std::string text;
    for (const TypeRow& row : rows)
        if (keep(row)) text += (text.empty() ? "" : ", ") + row.name;
    return text;
}

}  // namespace varnex::catalog
