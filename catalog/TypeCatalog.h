// What the command tells people about each device type besides what the
// library's device-type table holds: the device model, its protocol family,
// the bus addresses it takes, its answer groups and its set command. Keyed by
// command-table name; the rows themselves (and whether a driver, a simulator
// and a shipped table exist) come from the library, the simulator registry
// and the config folder.
#pragma once
#include <utility>
#include <string>
#include <vector>

namespace varnex::catalog {

// Signals answered by one request, and the signals that always send it.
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
    std::string family;        // protocol family
    bool reads = true;         // once its driver is built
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
};

// The facts of a command-table name; nullptr for a name that is not a device type.
const TypeFacts* FindTypeFacts(const std::string& name);

// "7 groups: 1-15 (poll 1), 16-40 (poll 16), ..." or the note.
std::string DescribeGroups(const TypeFacts& facts);

// One row of the device-type table as the command shows it.
struct TypeRow {
    int number = 0;            // 1..23, table order
    std::string name;
    const TypeFacts* facts = nullptr;  // never null for the 23 names
    bool driverBuilt = false;  // the library creates an instance of this type
    bool reads = false;        // the library's table once built, the facts before
    bool sets = false;
    bool simulator = false;    // a simulator model serves it
    bool shippedTable = false; // <host>/config/<name> exists
};

// The 23 rows in the library's table order.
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
