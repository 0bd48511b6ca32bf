// The order a poll reads a table's signals in, so that a cycle costs one
// exchange per answer group: group by group in the order of their numbers,
// each poll signal first and then the signals served by its answer (those of
// the group with the same "SendCmd", the rest after the group's first poll
// signal; a group without poll signals in number order), signals of no group
// last. Set-only signals are left out. For a type whose reads all poll while
// any group is empty, every group's poll signals come first.
#pragma once
#include <vector>

#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"

namespace varnex::catalog {

std::vector<SignalInfo> PollOrder(const TypeFacts& facts, const std::vector<SignalInfo>& signals);

// Where one signal of a table stands in its type's reads.
struct SignalPlace {
    int group = 0;        // its answer group, from 1 in the driver's order; 0: in none
    bool setOnly = false; // only a set uses it
    int pollSignal = 0;   // the poll signal whose answer it is read from (its own
                          // number when it polls); 0: the group has none or the
                          // table holds none of them
};
// By the same rule as PollOrder: the group's poll signal with the signal's
// "SendCmd", else the group's first poll signal the table holds.
SignalPlace PlaceOf(const TypeFacts& facts, const std::vector<SignalInfo>& signals, const SignalInfo& signal);

}  // namespace varnex::catalog
