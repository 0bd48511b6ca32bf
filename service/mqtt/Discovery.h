// Home Assistant discovery: a retained sensor config for each numeric signal
// of a unit, pointing into the unit's state JSON, available only while both
// the collector and the unit are online, and expiring once no state came for
// longer than an online unit can go without one.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "service/UnitStore.h"
#include "service/mqtt/Topics.h"

namespace varnex::service {

// Topic and payload of each sensor config of the unit; signals not numeric
// by their unit, or without a current value that is a number, are left out.
// `statesEveryCycle`: a state is published after each of the unit's cycles
// (not only on a change), so that a sensor may expire when they stop.
std::vector<std::pair<std::string, std::string>> DiscoveryConfigs(const Topics& topics, const std::string& site,
                                                                  const UnitSnapshot& unit, bool statesEveryCycle);

// The seconds after which an online unit's sensors may expire without a
// state: its max-age, and an answer window for each other unit of its line
// (a re-probe of a silent neighbour holds the line that long, and the store
// does not count it against the unit).
int ExpireAfterSeconds(const UnitSnapshot& unit);

// "varnex_<site>_<line>_<address>_<signal>", in the characters discovery
// topics allow, and different for any two different names ('_' and '.' in a
// name are written "__u" and "__d").
std::string UniqueId(const std::string& site, const std::string& line, int address, const std::string& signal);

}  // namespace varnex::service
