/*
 * Sorts a type's answer groups into slow and fast by tallying the kinds of the signals that
 * PlaceOf puts in each group. GroupClasses keeps two tallies per group and settles the classes
 * only once all signals are counted, since one signal can still turn a group fast. SignalClasses
 * looks its signals up in that result through PlaceOf again, so a signal and its group agree.
 */
#include "service/poll/GroupClass.h"

#include "service/poll/PollOrder.h"

namespace varnex::catalog {
namespace {

bool NamesReading(const SignalInfo& s) { return !s.reading.empty() && s.reading != "-"; }

// Slow when `kinds` holds at least one kind and every one changes rarely.
struct KindTally {
    int kinds = 0;
    int rare = 0;
    void Add(const std::string& kind) {
        ++kinds;
        if (RarelyChanging(kind)) ++rare;
    }
    // An empty tally is not slow. Two ratings and a setting give 3 of 3 and are slow; one more
    // signal of another kind makes it 3 of 4 and fast.
    bool Slow() const { return kinds > 0 && rare == kinds; }
};

}  // namespace

const char* GroupClassName(GroupClass c) { return c == GroupClass::kSlow ? "slow" : "fast"; }

bool RarelyChanging(const std::string& kind) {
    return kind == "rating" || kind == "setting" || kind == "identity";
}

std::vector<GroupClass> GroupClasses(const TypeFacts& facts, const std::vector<SignalInfo>& signals) {
    std::vector<KindTally> named(facts.groups.size()), unnamed(facts.groups.size());
    std::vector<bool> held(facts.groups.size(), false);
    for (const SignalInfo& s : signals) {
        const SignalPlace place = PlaceOf(facts, signals, s);
        // Also keeps the subtraction below from turning 0 into a huge index.
        if (place.group == 0) continue;
        const size_t g = static_cast<size_t>(place.group - 1);
        held[g] = true;
        if (NamesReading(s)) {
            // An empty kind counts here and is not rare, so a single signal that names a reading
            // but gives no kind makes its group fast.
            named[g].Add(s.kind);
        } else if (!s.kind.empty()) {
            unnamed[g].Add(s.kind);
        }
    }
    std::vector<GroupClass> classes(facts.groups.size(), GroupClass::kFast);
    bool anyFast = false;
    for (size_t g = 0; g < classes.size(); ++g) {
        const bool slow = named[g].kinds > 0 ? named[g].Slow() : unnamed[g].Slow();
        classes[g] = slow ? GroupClass::kSlow : GroupClass::kFast;
        // A group the table holds no signal of is never read: it keeps no unit online.
        if (!slow && held[g]) anyFast = true;
    }
    if (!anyFast) classes.assign(classes.size(), GroupClass::kFast);
    return classes;
}

std::vector<GroupClass> SignalClasses(const TypeFacts& facts, const std::vector<SignalInfo>& signals) {
    const std::vector<GroupClass> groups = GroupClasses(facts, signals);
    std::vector<GroupClass> classes;
    classes.reserve(signals.size());
    for (const SignalInfo& s : signals) {
        const SignalPlace place = PlaceOf(facts, signals, s);
        classes.push_back(place.group != 0 ? groups[static_cast<size_t>(place.group - 1)] : GroupClass::kFast);
    }
    return classes;
}

}  // namespace varnex::catalog
