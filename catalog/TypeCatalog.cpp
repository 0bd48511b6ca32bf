#include "catalog/TypeCatalog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "catalog/TableInfo.h"
#include "host/DeviceManager.h"
#ifndef _WIN32
#include "sim/Models.h"
#endif

namespace varnex::catalog {
namespace {

// One row of facts. `groups` is "RANGES:POLLS RANGES:POLLS ...", RANGES and
// POLLS comma-separated signal numbers, a range written FIRST-LAST.
struct FactRow {
    const char* name;
    const char* model;
    const char* kind;
    const char* family;
    bool reads;
    bool sets;
    int firstAddress;
    int lastAddress;
    bool addressSent;
    const char* groups;
    const char* groupNote;
    const char* setOnly;   // comma-separated signal numbers
    const char* setSignal;
    const char* setValue;
    const char* setNote;
};

const char* const kUps = "UPS";
const char* const kBattery = "battery monitor";
const char* const kAir = "air-conditioner";

// In the order of the library's device-type table.
const FactRow kFacts[] = {
    {"sda_ii.ini", "Sda_ii", kAir, "STX/ETX-framed ASCII commands (L and R read, O and F set)", true,
     true, 1, 20, true, "1-36:1 37-42:37,38,39,40,41,42", "", "49,50", "cmd-49", "",
     "cmd-49 and cmd-50 send the O and F commands"},
    {"Paradigmups.ini", "ParadigmNxV260", kUps, "YD/T 1363.3, VER 26, CID1 2A", true, false, 1, 20, true,
     "1-13:1 14-28:14 29-43:29 44-61:44 62-73:62 74-142:74", "", "", "", "", ""},
    {"hipulse_u.ini", "UpsHipulse", kUps, "YD/T 1363.3, VER 11, CID1 2A", true, false, 1, 20, true,
     "1-14:1 15-28:15 29-44:29 45-61:45 62-74:62 75-134:75", "", "", "", "", ""},
    {"upsuh31.ini", "UpsUH31", kUps, "YD/T 1363.3, VER 21, CID1 2A", true, false, 0, 255, true,
     "1-20:1 21-27:21 28-45:28 73:73 46-59:46 74:74 75:75", "", "", "", "", ""},
    {"kehua.ini", "UpsKeHua", kUps, "text command ended by CR, text-line answer", true, false, 0, 255,
     false, "1-13:1 14-19:14 20-31:20 32-33:32 34-42:34", "", "", "", "", ""},
    {"dme3000.ini", "DataMate3000", kAir, "YD/T 1363.3, VER 21, CID1 60", true, true, 1, 20, true,
     "1-3:1 4:4 5-10:7 11-16:11 17-43:17", "", "44", "cmd-44", "22",
     "cmd-44 sends its command with two characters of data"},
    {"upslink.ini", "UpsLink", kUps, "none on the line: answers from built-in samples", true, false, 0,
     255, false, "", "26 built-in answer slots; no exchange on the line", "", "", "", ""},
    {"ul33.ini", "UL33", kUps, "YD/T 1363.3, VER 17, CID1 2A", true, false, 0, 255, true,
     "1-11:1 12-18:12 19-26:19 27-31:27 32-38:32 39-41:39 42-52:42 53-58:53 59-88:59 89-98:89", "", "",
     "", "", ""},
    {"emerson_cm.ini", "Emerson_CM", kAir, "binary: 5-byte request, 29-byte answer with sum byte", true,
     true, 1, 20, true, "4-6,8-14,16-20,22-28,30-33:", "", "40,41,42",
     "cmd-40", "", "cmd-40 to cmd-42 send control requests (unit on, unit off, alarm reset)"},
    {"upsuh11.ini", "UpsUH11", kUps, "YD/T 1363.3, VER 21, CID1 2A", true, false, 0, 255, true,
     "1-18:1 19-24:19 25-38:25 39:39 40:40 41:41", "", "", "", "", ""},
    {"daikin.ini", "Daikin", kAir, "YD/T 1363.3, VER 20, CID1 60", true, true, 1, 20, true,
     "1:1 2-7:2 8:8", "", "9", "cmd-9", "22", "cmd-9 sends a remote-control frame"},
    {"scantak_3c.ini", "SanTak", kUps, "text command line ended by CR, text answer", true, true, 0, 255,
     false, "1-13:1 14-19:14", "", "20", "cmd-20", "", "cmd-20 flushes the line, sends nothing"},
    {"delta.ini", "UpsDelta", kUps, "text: \"~00P003\" and a command, \";\"-separated answer", true,
     false, 0, 255, false, "1-10:1,2 11-23:13 24-38:24,27 39-48:39 49-68:49,50", "", "", "", "", ""},
    {"m84c5z.ini", "M84c5z", kAir, "YD/T 1363.3, VER 20, CID1 40", true, false, 1, 20, true,
     "1-13:1,3 14-16:14,15 17-28:17", "", "", "", "", ""},
    {"upsnxr.ini", "UpsNxr", kUps, "YD/T 1363.3, VER 10, CID1 2A", true, false, 1, 20, true,
     "1-15:1 16-40:16 41-127:42 128-143:134 144-163:152 164-173:166 174-183:176", "", "", "", "", ""},
    {"batteryadu.ini", "BatteryAdu", kBattery, "YD/T 1363.3, VER 20, CID1 46", true, false, 1, 20, true,
     "1-61:3,59,61", "", "", "", "", ""},
    {"upsmonitorlan.ini", "UpsMonitorLan", kUps, "text command line ended by CR, text answer", true,
     false, 0, 255, false, "1-13:1,7 14-18:14", "", "", "", "", ""},
    {"secups.ini", "SecUPS", kUps, "none: the port is opened, nothing is read", false, false, 0, 255,
     false, "", "no read operation", "", "", "", ""},
    {"sk6000.ini", "SK6000", kUps, "binary: 2-byte command, answer bytes of 7 bits", true, false, 1, 20,
     true, "1:1", "", "", "", "", ""},
    {"Battery.ini", "BatteryAdu", kBattery, "YD/T 1363.3, VER 20, CID1 46", true, false, 1, 20, true,
     "1-61:3,59,61", "", "", "", "", ""},
    {"Battery2000.ini", "BatteryAdu2000", kBattery, "YD/T 1363.3, VER 20, CID1 46, command in INFO",
     true, false, 1, 20, true, "1-46:3 47-82:49", "", "", "", "", ""},
    {"santak_shiwei.ini", "SanTak_ShiWei", kUps, "text: six-byte addressed command, text answer", true,
     false, 0, 255, true, "1-20,31:1,11 21-30:21,30", "", "", "", "", ""},
    {"santak_q4.ini", "SanTak_QiXiangJu", kUps, "text: listens, takes what the unit sends", true, false,
     0, 255, false, "1-13:11 14-18:14 19-28:22", "", "", "", "", ""},
};

// The value a set frame carries: its length in characters (0: none), and
// whether the set puts anything on the line. Types not named take none and send.
struct SetForm {
    const char* name;
    int valueLength;
    bool sends;
};
const SetForm kSetForms[] = {{"daikin.ini", 2, true}, {"dme3000.ini", 2, true}, {"scantak_3c.ini", 0, false}};

// Types whose every read polls while any group has no answer yet: a poll
// reads each group's poll signal before the rest.
const char* const kFillGroupsFirst[] = {"kehua.ini"};

std::vector<int> NumberList(const std::string& text) {
    std::vector<int> numbers;
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        numbers.push_back(std::atoi(text.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return numbers;
}

std::vector<AnswerGroup> ParseGroups(const std::string& spec) {
    std::vector<AnswerGroup> groups;
    size_t at = 0;
    while (at < spec.size()) {
        size_t space = spec.find(' ', at);
        if (space == std::string::npos) space = spec.size();
        const std::string item = spec.substr(at, space - at);
        at = space + 1;
        const size_t colon = item.find(':');
        AnswerGroup group;
        size_t from = 0;
        const std::string ranges = item.substr(0, colon);
        while (from < ranges.size()) {
            size_t comma = ranges.find(',', from);
            if (comma == std::string::npos) comma = ranges.size();
            const std::string range = ranges.substr(from, comma - from);
            from = comma + 1;
            int first = 0, last = 0;
            if (std::sscanf(range.c_str(), "%d-%d", &first, &last) != 2) last = first;
            group.ranges.emplace_back(first, last);
        }
        if (colon != std::string::npos) group.polls = NumberList(item.substr(colon + 1));
        groups.push_back(group);
    }
    return groups;
}

std::vector<TypeFacts> BuildFacts() {
    std::vector<TypeFacts> all;
    for (const FactRow& row : kFacts) {
        TypeFacts f;
        f.name = row.name;
        f.model = row.model;
        f.kind = row.kind;
        f.family = row.family;
        f.reads = row.reads;
        f.sets = row.sets;
        f.firstAddress = row.firstAddress;
        f.lastAddress = row.lastAddress;
        f.addressSent = row.addressSent;
        f.groups = ParseGroups(row.groups);
        f.groupNote = row.groupNote;
        f.setOnly = NumberList(row.setOnly);
        f.setSignal = row.setSignal;
        f.setValue = row.setValue;
        f.setNote = row.setNote;
        for (const SetForm& form : kSetForms)
            if (f.name == form.name) {
                f.setValueLength = form.valueLength;
                f.setSends = form.sends;
            }
        for (const char* name : kFillGroupsFirst)
            if (f.name == name) f.fillGroupsFirst = true;
        all.push_back(f);
    }
    return all;
}

const std::vector<TypeFacts>& Facts() {
    static const std::vector<TypeFacts> facts = BuildFacts();
    return facts;
}

bool HasSimulator(const std::string& name) {
#ifdef _WIN32
    (void)name;
    return false;  // the simulators serve pseudo-terminals, which Windows has not
#else
    const std::vector<std::string> names = sim::ModelNames();
    return std::find(names.begin(), names.end(), name) != names.end();
#endif
}

}  // namespace

bool AnswerGroup::Holds(int number) const {
    for (const auto& range : ranges)
        if (number >= range.first && number <= range.second) return true;
    return false;
}

std::string AnswerGroup::RangeText() const {
    std::string text;
    for (const auto& range : ranges) {
        if (!text.empty()) text += ",";
        text += std::to_string(range.first);
        if (range.second != range.first) text += "-" + std::to_string(range.second);
    }
    return text;
}

const TypeFacts* FindTypeFacts(const std::string& name) {
    for (const TypeFacts& facts : Facts())
        if (facts.name == name) return &facts;
    return nullptr;
}

std::string DescribeGroups(const TypeFacts& facts) {
    if (facts.groups.empty()) return facts.groupNote;
    std::string text = std::to_string(facts.groups.size()) + (facts.groups.size() == 1 ? " group: " : " groups: ");
    for (size_t g = 0; g < facts.groups.size(); ++g) {
        if (g > 0) text += ", ";
        if (facts.groups[g].polls.empty()) {
            // Every read of such a group sends its request; the answer is kept for the rest.
            text += facts.groups[g].RangeText() + " (every read sends its request)";
            continue;
        }
        text += facts.groups[g].RangeText() + " (poll ";
        for (size_t k = 0; k < facts.groups[g].polls.size(); ++k)
            text += (k > 0 ? "," : "") + std::to_string(facts.groups[g].polls[k]);
        text += ")";
    }
    return text;
}

std::vector<TypeRow> AllTypes(const std::string& hostDir) {
    std::vector<TypeRow> rows;
    const DeviceType* types = DeviceTypes();
    for (int i = 0; i < kDeviceTypes; ++i) {
        TypeRow row;
        row.number = i + 1;
        row.name = types[i].name;
        row.facts = FindTypeFacts(row.name);
        if (row.facts == nullptr) {
            // A name these facts do not know yet: what the library says, nothing more.
            static const TypeFacts unknown = [] {
                TypeFacts f;
                f.firstAddress = 0;
                f.lastAddress = 255;
                f.groupNote = "not described";
                return f;
            }();
            row.facts = &unknown;
        }
        row.driverBuilt = types[i].create != nullptr;
        row.reads = row.driverBuilt ? types[i].read != nullptr : row.facts->reads;
        row.sets = row.driverBuilt ? types[i].set != nullptr : row.facts->sets;
        row.simulator = HasSimulator(row.name);
        row.shippedTable = TableExists(hostDir, row.name);
        rows.push_back(row);
    }
    return rows;
}

bool FindType(const std::string& hostDir, const std::string& name, TypeRow* row) {
    for (const TypeRow& candidate : AllTypes(hostDir)) {
        if (candidate.name == name) {
            *row = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace varnex::catalog
