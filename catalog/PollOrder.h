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

}  // namespace varnex::catalog
