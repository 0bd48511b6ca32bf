// The device types that can be driven whole in a test: a row of the
// device-type table with a driver that reads, a simulator model and a
// shipped command table; with the signals (section names) of that table.
#pragma once
#include <string>
#include <vector>

#include "host/DeviceManager.h"
#include "sim/Models.h"
#include "support/ShippedTable.h"

namespace varnex::test {

// The section names of a table's text, in file order, first time each.
inline std::vector<std::string> SectionNames(const std::string& text) {
    std::vector<std::string> names;
    for (const TableSection& section : TableSections(text)) {
        bool seen = false;
        for (const std::string& n : names) seen = seen || n == section.name;
        if (!section.name.empty() && !seen) names.push_back(section.name);
    }
    return names;
}

// What a type does by its own rules where the common expectations of the
// reliability tests do not hold for it. The defaults are the common case.
struct TypeBehaviour {
    const char* type;
    // Writes requests to its unit (false: it answers from samples of its own,
    // or only listens to what the unit sends by itself).
    bool writes = true;
    // Takes every address (it is not checked, or only goes into the request).
    bool anyAddress = false;
    // A request leaves even when the table gives no command (the frame
    // around an empty command, or a fixed request on every read).
    bool sendsWithoutCommand = false;
    // The code of a read whose table gives no usable command (0: the code
    // of a silent unit).
    int noCommandCode = 0;
    // The content of an answer is not examined: whatever arrives is stored.
    bool storesAnyAnswer = false;
    // A set whose reply arrives renews the time stamp of the cached answers.
    bool setRenewsStamp = false;
    // An answer that stops short of the length its own header gives, or of
    // its end byte, is not stored: the read gives "nothing received".
    bool refusesCutAnswer = false;
    // The answer repeats the unit's address, so that another unit's answer
    // on the line is not taken for it.
    bool answerNamesUnit = true;
};

inline const TypeBehaviour& BehaviourOf(const std::string& type) {
    static const TypeBehaviour kBehaviours[] = {
        // answers from built-in samples, never talks to the unit
        {"upslink.ini", false, true, false, 0, false, false, false, false},
        // writes nothing and takes what the unit has sent by itself
        {"santak_q4.ini", false, true, false, 0, true, false, false, false},
        // "SendCmd" + CR, address not used; any whole line of the status
        // line's form is taken (its fields are not examined), a line cut
        // before its CR is not
        {"kehua.ini", true, true, true, 0, true, false, true, false},
        {"scantak_3c.ini", true, true, true, 0, true, false, true, false},
        {"delta.ini", true, true, true, 0, true, false, true, false},
        {"upsmonitorlan.ini", true, true, true, 0, true, false, true, false},
        // six bytes built from "SendCmd" and the address, answer as above
        {"santak_shiwei.ini", true, true, true, 0, true, false, true, false},
        // one request on every read
        {"emerson_cm.ini", true, false, true, 0, false, false, false, true},
        // one slot per group for the whole object; the address only goes into the request
        {"upsuh11.ini", true, true, false, 0, false, false},
        {"upsuh31.ini", true, true, false, 0, false, false},
        {"ul33.ini", true, true, false, 0, false, false},
        // a "SendCmd" that is neither read command is refused with -1;
        // a set reply of any content renews the address's stamp
        {"sda_ii.ini", true, false, false, -1, false, true, false, false},
        // a binary frame with a check byte and no address
        {"sk6000.ini", true, false, false, 0, false, false, false, false},
    };
    static const TypeBehaviour kCommon{""};
    for (const TypeBehaviour& b : kBehaviours)
        if (type == b.type) return b;
    return kCommon;
}

struct TypeUnderTest {
    int row;                           // index into DeviceTypes()
    std::string name;                  // the command-table name
    std::string table;                 // the shipped table's text
    std::vector<std::string> signals;  // its sections
};

inline std::vector<TypeUnderTest> TypesUnderTest() {
    std::vector<TypeUnderTest> types;
    const DeviceType* rows = DeviceTypes();
    for (int i = 0; i < kDeviceTypes; ++i) {
        if (rows[i].read == nullptr) continue;
        if (!sim::CreateModel(rows[i].name)) continue;
        std::string table = ShippedTableText(rows[i].name);
        if (table.empty()) continue;
        types.push_back(TypeUnderTest{i, rows[i].name, table, SectionNames(table)});
    }
    return types;
}

// A name usable in a test's name: letters and digits only.
inline std::string TestNameOf(const std::string& name) {
    std::string out;
    for (char c : name)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

}  // namespace varnex::test
