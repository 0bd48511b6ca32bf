// A unit's picture as JSON: what the MQTT state message and /api/units carry.
#pragma once
#include <nlohmann/json.hpp>

#include <string>

#include "service/UnitStore.h"

namespace varnex::service {

// {"line", "address", "name", "table", "model", "online", "time" (of the last
// read), "last_success", "signals": {"cmd-N": {"name", "unit", "value", and
// "code" and "error" where the last read failed}}}.
nlohmann::json UnitJson(const UnitSnapshot& unit);

// The same without the times, to tell whether anything but the time changed.
std::string UnitSignature(const UnitSnapshot& unit);

// "2024-05-01T12:00:00.123Z".
std::string IsoTime(double unixSeconds);

}  // namespace varnex::service
