// A unit's picture as JSON: what the MQTT state message and /api/units carry.
#pragma once
#include <nlohmann/json.hpp>

#include <string>

#include "service/UnitStore.h"

namespace varnex::service {

// {"line", "address", "name", "table", "model", "online", "time" (of the last
// read), "last_success",
//  "readings": {"<reading>[<labels>]": {"signal", "kind", "unit", "labels",
//               "value" (a number where it is one), "time", and "code" and
//               "error" where the last read failed}},
//  "signals": {"cmd-N": {"name", "unit", "value" (the library's text), "time",
//              "code", "error"}}}.
// Every text in it is valid UTF-8.
// Written straight as text (what the outputs carry); UnitJson parses it.
std::string UnitJsonText(const UnitSnapshot& unit);
nlohmann::json UnitJson(const UnitSnapshot& unit);

// "2024-05-01T12:00:00.123Z".
std::string IsoTime(double unixSeconds);
void AppendIsoTime(std::string* out, double unixSeconds);

}  // namespace varnex::service
