/*
 * Turns a table's unit text into unit names and factors, and a reading's number into a metric
 * sample. UnitOf strips a leading factor and looks the rest up in kUnits; SampleValue applies the
 * factor it found. DisplayUnitOf searches the same rows by their text.
 */
#include "service/SignalUnits.h"

#include "service/Reading.h"
#include "platform/Text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace varnex::service {
namespace {

struct UnitRow {
    const char* text;  // as the tables write it, compared exactly
    const char* suffix;
    double scale;
    const char* displayUnit;
    const char* deviceClass;
    const char* readingUnit;  // the vocabulary's unit ...
    double readingScale;      // ... and the factor to it
};

// One text can lead to different units per output: "Ah" is charted as coulombs (times 3600) but
// stays Ah as a reading.
const UnitRow kUnits[] = {
    {"V", "volts", 1, "V", "voltage", "V", 1},
    {"A", "amperes", 1, "A", "current", "A", 1},
    {"C", "celsius", 1, "\xC2\xB0" "C", "temperature", "C", 1},
    {"Hz", "hertz", 1, "Hz", "frequency", "Hz", 1},
    {"%", "ratio", 0.01, "%", "", "%", 1},
    {"%RH", "ratio", 0.01, "%", "humidity", "%RH", 1},
    {"s", "seconds", 1, "s", "duration", "s", 1},
    {"min", "seconds", 60, "min", "duration", "s", 60},
    {"h", "seconds", 3600, "h", "duration", "s", 3600},
    {"W", "watts", 1, "W", "power", "W", 1},
    {"kW", "watts", 1000, "kW", "power", "W", 1000},
    {"VA", "voltamperes", 1, "VA", "apparent_power", "VA", 1},
    {"kVA", "voltamperes", 1000, "kVA", "apparent_power", "VA", 1000},
    {"Ah", "coulombs", 3600, "Ah", "", "Ah", 1},
    {"mOhm", "ohms", 0.001, "m\xCE\xA9", "", "mOhm", 1},
    {"bar", "pascals", 100000, "bar", "pressure", "bar", 1},
};

using platform::Trim;

}  // namespace

bool SampleValue(const std::string& kind, const std::string& unitText, const Reading& reading, double* value) {
    return SampleValue(kind, UnitOf(unitText), reading, value);
}

bool SampleValue(const std::string& kind, const SignalUnit& unit, const Reading& reading, double* value) {
    if (!unit.numeric || !reading.numeric) return false;
    const double number = reading.number;
    // Alarms and states skip the scale, because their numbers are codes: an alarm code of 2 gives
    // 1, a state of 3 stays 3.
    if (kind == "alarm") *value = number != 0 ? 1 : 0;
    else if (kind == "state") *value = number;
    else *value = number * unit.scale;
    return true;
}

SignalUnit UnitOf(const std::string& unitText) {
    SignalUnit unit;
    std::string text = Trim(unitText);
    // Bit strings ("alarm bits", "state bits") and set-only commands are not numbers.
    if (text.find("bits") != std::string::npos || text == "command") {
        unit.numeric = false;
        return unit;
    }
    // A leading factor: "0.1 V" is tenths of a volt.
    double factor = 1;
    std::string base = text;
    const size_t space = text.find(' ');
    if (space != std::string::npos) {
        double number = 0;
        // "0.1 V" gives factor 0.1 and base "V". "1 on, 0 off" gives factor 1 and base "on, 0
        // off", which no row has, so it ends as a plain number.
        if (ParseNumber(text.substr(0, space), &number) && number > 0) {
            factor = number;
            base = Trim(text.substr(space + 1));
        }
    }
    for (const UnitRow& row : kUnits) {
        if (base != row.text) continue;
        unit.suffix = row.suffix;
        // The factors multiply: "0.1 kW" gets scale 100 to watts, displayScale 0.1 to kW and
        // readingScale 100 to W.
        unit.scale = row.scale * factor;
        unit.displayUnit = row.displayUnit;
        unit.displayScale = factor;
        unit.deviceClass = row.deviceClass;
        unit.readingUnit = row.readingUnit;
        unit.readingScale = row.readingScale * factor;
        return unit;
    }
    // Plain counts ("cells", "starts") and states ("1 on, 0 off"): a number without a unit.
    return unit;
}

std::string DisplayUnitOf(const std::string& readingUnit) {
    // Searching by text works for a reading unit because each readingUnit in kUnits is also the
    // text of some row.
    for (const UnitRow& row : kUnits)
        if (readingUnit == row.text) return row.displayUnit;
    return "";
}

}  // namespace varnex::service
