// JSON written straight into a string, byte for byte as nlohmann's dump
// (no indent, UTF-8 kept as it is, bytes outside UTF-8 replaced) writes the
// same value: for the outputs that render a unit on every cycle without
// building a tree of it.
#pragma once
#include <string>

namespace varnex::service {

// `text` as a JSON string, quotes included.
void AppendJsonString(std::string* out, const std::string& text);
void AppendJsonString(std::string* out, const char* text);
// A number as a double is written ("220.0", "1.234e-05"; null when not finite).
void AppendJsonNumber(std::string* out, double value);
void AppendJsonInt(std::string* out, long long value);

}  // namespace varnex::service
