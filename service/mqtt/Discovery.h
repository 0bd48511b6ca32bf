// Home Assistant discovery: a retained sensor config for each numeric signal
// of a unit, pointing into the unit's state JSON, available only while both
// the collector and the unit are online, and expiring after the unit's max-age.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "service/UnitStore.h"
#include "service/mqtt/Topics.h"

namespace varnex::service {

// Topic and payload of each sensor config of the unit; signals not numeric
// by their unit, or whose value read last is not a number, are left out.
std::vector<std::pair<std::string, std::string>> DiscoveryConfigs(const Topics& topics, const std::string& site,
                                                                  const UnitSnapshot& unit);

// "varnex_<site>_<line>_<address>_<signal>", in the characters discovery
// topics allow, and different for any two different names ('_' and '.' in a
// name are written "__u" and "__d").
std::string UniqueId(const std::string& site, const std::string& line, int address, const std::string& signal);

}  // namespace varnex::service
