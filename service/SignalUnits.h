// What a signal's "Unit" text in its command table says about its value:
// whether it is a number to chart at all, its Prometheus base unit and the
// factor to it ("%" is a ratio times 1/100, "min" seconds times 60, "0.1 V"
// volts times 0.1), and the unit and kind Home Assistant shows it with.
#pragma once
#include <string>

#include "service/Reading.h"

namespace varnex::service {

struct SignalUnit {
    bool numeric = true;      // false: the value is text or a bit string, never a gauge
    std::string suffix;       // metric name suffix: "volts", "ratio", ...; "" for plain numbers and states
    double scale = 1;         // value times scale is in the base unit
    std::string displayUnit;  // Home Assistant's unit of measurement; "" for none
    double displayScale = 1;  // value times displayScale is in displayUnit
    std::string deviceClass;  // Home Assistant's device class; "" for none
    // The unit the vocabulary of readings gives the value in ("W" for "kW",
    // "s" for "min", "V" for "0.1 V"), and the factor to it; "" for none.
    std::string readingUnit;
    double readingScale = 1;
};

SignalUnit UnitOf(const std::string& unitText);

// Home Assistant's unit of measurement for a unit of the vocabulary ("C" is
// shown as degrees Celsius, "%RH" as "%"); "" for none.
std::string DisplayUnitOf(const std::string& readingUnit);


// A named reading's value as a metric sample, from its kind in the
// vocabulary ("measurement", "alarm", ...), its table's Unit text and the
// reading's number: in the unit's base unit (0.1 V of 2205 is 220.5 volts); an
// alarm 1 while raised, whatever non-zero code the table gives for it, else
// 0; a state as the table gives it (1 on, 0 off, or a small number naming a
// mode). False when the value is not a number or the unit is not numeric.
bool SampleValue(const std::string& kind, const std::string& unitText, const Reading& reading, double* value);
// The same for a unit already read from its text (UnitOf).
bool SampleValue(const std::string& kind, const SignalUnit& unit, const Reading& reading, double* value);

}  // namespace varnex::service
