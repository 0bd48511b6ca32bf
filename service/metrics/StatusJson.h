// What the status page shows, as JSON (GET /api/status): every line (its
// port open or not, its last cycle, its exchanges good and failed), every
// unit (online, the age of its last good exchange, why it is offline) and
// each unit's readings by their names in the vocabulary, with the value in
// the unit people read it in. A value is there only while it is good, as on
// every output. Texts from devices and tables go out as they are, made valid
// UTF-8: the page shows them as text.
#pragma once
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "service/UnitStore.h"
#include "service/RenderedUnit.h"

namespace varnex::service {

// {"site", "collector", "time", "lines": [{"name", "table", "open",
// "last_cycle_seconds", "cycles", "exchanges", "failed"}], "units": [{"id",
// "line", "address", "name", "description", "table", "model", "online",
// "last_good_age_seconds" (null: never), "reason" (offline only), "readings":
// [{"reading", "label", "kind", "name", "value", "unit", "error"}]}]}.
nlohmann::json StatusJson(const std::string& site, const std::string& collector, const std::vector<UnitSnapshot>& units,
                          const std::vector<LineSnapshot>& lines, double nowUnix);
// The same of the units' views (null ones left out): no unit copied.
nlohmann::json StatusJsonOfViews(const std::string& site, const std::string& collector,
                                 const std::vector<std::shared_ptr<const RenderedUnit>>& units,
                                 const std::vector<LineSnapshot>& lines, double nowUnix);

// Why an offline unit is offline, in words.
std::string OfflineReason(const UnitSnapshot& unit, bool lineOpen);

// A reading's value and unit as people read them: a number in a unit with a
// factor ("0.1 V") scaled to its base ("V"), a fraction to six significant
// digits, a whole number without leading zeros; a text and a unit it does
// not know as they are.
void DisplayValue(const Reading& reading, const std::string& unitText, std::string* shown, std::string* unit);

}  // namespace varnex::service
