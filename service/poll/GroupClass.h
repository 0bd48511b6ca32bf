// How often a collector reads each answer group of a type: a group whose
// signals all hold what changes rarely (ratings, settings, identity) is slow,
// read once a slow period; any other is fast, read every cycle. The class
// comes from the Kind keys of the signals the table places in the group: the
// signals that name a reading decide; a group whose signals name none goes by
// the kinds they still give, and is fast when they give none. A type with no
// fast group reads every group every cycle: a unit's availability rests on an
// exchange each cycle.
#pragma once
#include <string>
#include <vector>

#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"

namespace varnex::catalog {

enum class GroupClass { kFast, kSlow };

// "fast" or "slow".
const char* GroupClassName(GroupClass c);

// True for the kinds of what changes rarely: rating, setting, identity.
bool RarelyChanging(const std::string& kind);

// The class of each answer group of the type (index: group number - 1) for
// the signals of a table.
std::vector<GroupClass> GroupClasses(const TypeFacts& facts, const std::vector<SignalInfo>& signals);

// The class of each of `signals`, by its group; a signal of no group, or only
// used by a set, is fast.
std::vector<GroupClass> SignalClasses(const TypeFacts& facts, const std::vector<SignalInfo>& signals);

}  // namespace varnex::catalog
