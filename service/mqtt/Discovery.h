// Home Assistant discovery: a retained config for each reading of the
// vocabulary a unit has (and, where its line takes sets, for each set it
// takes), each pointing into the unit's state JSON by the reading's key,
// available only while both the collector and the unit are online, and
// expiring once no state came for longer than an online unit can go without
// one.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "service/Config.h"
#include "service/UnitStore.h"
#include "service/mqtt/Topics.h"

namespace varnex::service {

// Topic and payload of each entity config of the unit: one per reading that
// has a current value and that the line's `signals` keeps, and one or two per
// set signal of a line with `sets`. `statesEveryCycle`: a state is published
// after each of the unit's cycles (not only on a change), so that an entity
// may expire when they stop.
std::vector<std::pair<std::string, std::string>> DiscoveryConfigs(const Topics& topics, const std::string& site,
                                                                  const LineConfig& line, const UnitSnapshot& unit,
                                                                  bool statesEveryCycle);

// The topics where earlier versions put a sensor config per signal
// ("<prefix>/sensor/varnex_<site>_<line>_<address>_cmd-N/config"): emptied,
// so that no entity of the old form is left beside the new ones.
std::vector<std::string> FormerDiscoveryTopics(const Topics& topics, const std::string& site, const UnitSnapshot& unit);

// The seconds after which an online unit's sensors may expire without a
// state: its max-age, and an answer window for each other unit of its line
// (a re-probe of a silent neighbour holds the line that long, and the store
// does not count it against the unit).
int ExpireAfterSeconds(const UnitSnapshot& unit);

// "varnex_<site>_<line>_<address>_<signal>", in the characters discovery
// topics allow, and different for any two different names ('_' and '.' in a
// name are written "__u" and "__d").
std::string UniqueId(const std::string& site, const std::string& line, int address, const std::string& signal);

// The same for a list of parts after the address.
std::string UniqueId(const std::string& site, const std::string& line, int address,
                     const std::vector<std::string>& parts);

}  // namespace varnex::service
