// A signal as a reading of the vocabulary, the way the outputs show it: its
// key among the unit's readings, its labels, and its value as a number where
// it is one (in the vocabulary's unit, with the decimals the device gave) or
// else as text.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "catalog/TableInfo.h"
#include "service/Reading.h"
#include "service/SignalUnits.h"

namespace varnex::service {

// True for a signal that names a reading ("-" and "" name none).
bool IsReading(const catalog::SignalInfo& info);

// The labels of a table's "Label" text ("phase=L1 module=3"), sorted by name.
std::vector<std::pair<std::string, std::string>> ReadingLabels(const std::string& labelText);

// "input.voltage", or with labels "input.voltage[phase=L1]",
// "battery.cell.voltage[cell=7,string=1]" (labels sorted by name).
std::string ReadingKey(const catalog::SignalInfo& info);

// The reading's number times `scale`, rounded to the decimals its text
// carries ("41.200001", a float as the library writes it, is 41.2); a factor
// below one adds its decimals (2201 tenths are 220.1) and one with trailing
// zeros takes them away (1.5 kW are 1500 W). False for a value that is not
// one decimal number.
bool DeviceNumber(const Reading& reading, double scale, double* out);

// The value of a reading for JSON: a number in the vocabulary's unit where
// the signal's unit is numeric and the value is a number (identity is always
// text: "0312" keeps its zero), otherwise the text trimmed and made valid UTF-8.
nlohmann::json ReadingValue(const catalog::SignalInfo& info, const Reading& reading);
// The number ReadingValue gives, for a signal of that unit (UnitOf its
// table's Unit text) and kind; false where it gives text.
bool ReadingNumber(bool identity, const SignalUnit& unit, const Reading& reading, double* number);

// The vocabulary's unit of the reading's value ("" for none).
std::string ReadingUnit(const catalog::SignalInfo& info);

}  // namespace varnex::service
