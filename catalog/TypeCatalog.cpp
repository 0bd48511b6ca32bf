/*
 * Turns the library's device-type table into a list of TypeFacts and answers lookups from it. The
 * first call to Facts builds the list through BuildFacts and FactsOf, and the pointers handed out
 * afterwards point into it. AllTypes joins these fixed facts with a new look at the config folder
 * on each call, so shippedTable can change between calls while the facts cannot.
 */
#include "catalog/TypeCatalog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "catalog/RangeText.h"
#include "catalog/TableInfo.h"
#include "host/DeviceTypes.h"

namespace varnex::catalog {
namespace {

// The signals of each answer group and its poll signals, from the driver's
// layout; groups in the driver's order, numbers ascending.
std::vector<AnswerGroup> GroupsOf(const TypeLayout& layout) {
    std::vector<std::vector<int>> members;
    std::vector<std::vector<int>> polls;
    const int last = LastSignalOf(layout);
    for (int n = 1; n <= last; ++n) {
        const int g = AnswerGroupOf(layout, n);
        // A negative number means the signal belongs to no group, so it appears in none.
        if (g < 0) continue;
        // Both lists grow together, so one index fits either. If the first signal seen is in group
        // 2, groups 0 and 1 are made empty.
        if (static_cast<size_t>(g) >= members.size()) {
            members.resize(static_cast<size_t>(g) + 1);
            polls.resize(static_cast<size_t>(g) + 1);
        }
        members[static_cast<size_t>(g)].push_back(n);
        if (IsPollSignalOf(layout, n)) polls[static_cast<size_t>(g)].push_back(n);
    }
    std::vector<AnswerGroup> groups;
    for (size_t g = 0; g < members.size(); ++g) {
        // Dropping empty groups closes the gaps: driver groups 0 and 2 end up at positions 0 and
        // 1.
        if (members[g].empty()) continue;
        AnswerGroup group;
        group.ranges = RunsOf(members[g]);
        group.polls = polls[g];
        groups.push_back(group);
    }
    return groups;
}

// Splits at commas: "3,5,12" gives 3, 5 and 12, and empty text gives an empty list. atoi skips
// leading blanks and gives 0 for an item that does not start with a number.
std::vector<int> NumberList(const std::string& text) {
    std::vector<int> numbers;
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        numbers.push_back(std::atoi(text.substr(at, comma - at).c_str()));
        // After the last item this goes one past the size, which ends the loop.
        at = comma + 1;
    }
    return numbers;
}

std::string FamilyOf(const TypeLayout& layout, const TypeDescription& about) {
    // The standard's prefix needs both the version and the CID1; with either missing, the
    // described family stands alone.
    if (layout.ver == nullptr || layout.cid1 == nullptr) return about.family;
    std::string text = std::string("YD/T 1363.3, VER ") + layout.ver + ", CID1 " + layout.cid1;
    if (about.family[0] != '\0') text += std::string(", ") + about.family;
    return text;
}

TypeFacts FactsOf(const DeviceType& type) {
    const TypeLayout layout = type.layout();
    const TypeDescription& about = type.description;
    TypeFacts f;
    f.name = type.name;
    f.model = about.model;
    f.kind = DeviceKindText(about.kind);
    f.ups = about.kind == DeviceKind::kUps;
    f.family = FamilyOf(layout, about);
    // A null entry marks an operation the type does not have.
    f.reads = type.read != nullptr;
    f.sets = type.set != nullptr;
    f.firstAddress = layout.firstAddress;
    f.lastAddress = layout.lastAddress;
    f.addressSent = about.addressSent;
    f.groups = GroupsOf(layout);
    f.fillGroupsFirst = layout.pollWhileAnyEmpty;
    f.groupNote = about.groupNote;
    f.setOnly = NumberList(about.setSignals);
    f.setValueLength = about.setValueLength;
    f.setSends = about.setSends;
    // The first set signal is also the one the demo sends. With none, setSignal stays empty, and
    // the demo takes that as no known set command.
    if (!f.setOnly.empty()) f.setSignal = "cmd-" + std::to_string(f.setOnly.front());
    f.setValue = about.setValue;
    f.setNote = about.setNote;
    f.setReply = about.setReply;
    if (about.codes != nullptr) f.codes.assign(about.codes, about.codes + about.codeCount);
    f.line = type.line;
    return f;
}

std::vector<TypeFacts> BuildFacts() {
    std::vector<TypeFacts> all;
    const DeviceType* types = DeviceTypes();
    for (int i = 0; i < kDeviceTypes; ++i) all.push_back(FactsOf(types[i]));
    return all;
}

const std::vector<TypeFacts>& Facts() {
    // The language makes threads that arrive during the first call wait for the one build. The
    // vector is const, so pointers into it stay valid.
    static const std::vector<TypeFacts> facts = BuildFacts();
    return facts;
}

}  // namespace

bool AnswerGroup::Holds(int number) const {
    // Both ends count: the range 1-15 holds 1 and 15.
    for (const auto& range : ranges)
        if (number >= range.first && number <= range.second) return true;
    return false;
}

// The qualifier is needed: the bare name would find this member instead of the free function.
std::string AnswerGroup::RangeText() const { return catalog::RangeText(ranges); }

// The name must match exactly, letter case included. The caller must not free the result.
const TypeFacts* FindTypeFacts(const std::string& name) {
    for (const TypeFacts& facts : Facts())
        if (facts.name == name) return &facts;
    return nullptr;
}

bool IsUpsType(const std::string& name) {
    const TypeFacts* facts = FindTypeFacts(name);
    return facts != nullptr && facts->ups;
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
        // A group 1-20 with polls 1 and 11 reads "1-20 (poll 1,11)".
        text += facts.groups[g].RangeText() + " (poll ";
        for (size_t k = 0; k < facts.groups[g].polls.size(); ++k)
            text += (k > 0 ? "," : "") + std::to_string(facts.groups[g].polls[k]);
        text += ")";
    }
    return text;
}

std::string DescribeAddresses(const TypeFacts& facts) {
    return std::to_string(facts.firstAddress) + " to " + std::to_string(facts.lastAddress);
}

std::vector<TypeRow> AllTypes(const std::string& hostDir) {
    std::vector<TypeRow> rows;
    const std::vector<TypeFacts>& facts = Facts();
    for (size_t i = 0; i < facts.size(); ++i) {
        TypeRow row;
        // The demo also uses this number as the type's port, so it must stay unique.
        row.number = static_cast<int>(i) + 1;
        row.name = facts[i].name;
        // Points into the lasting list, so copies of the row may outlive this call.
        row.facts = &facts[i];
        row.reads = facts[i].reads;
        row.sets = facts[i].sets;
        row.shippedTable = TableExists(hostDir, row.name);
        rows.push_back(row);
    }
    return rows;
}

// Writes *row only on a match. Every call builds all rows, with a file check for each.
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
