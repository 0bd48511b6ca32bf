// What Home Assistant entity each reading of the vocabulary becomes: its
// component, device class, state class and unit, whether it is a diagnostic
// one and enabled by default, and a human name unique on its unit.
#pragma once
#include <string>

#include "catalog/TableInfo.h"

namespace varnex::service {

struct EntityKind {
    std::string component;    // "sensor" or "binary_sensor"
    std::string deviceClass;  // "" for none
    std::string stateClass;   // "measurement", "total_increasing" or ""
    std::string unit;         // unit_of_measurement, "" for none
    bool diagnostic = false;  // entity_category: diagnostic
    bool enabled = true;      // enabled_by_default
};

// The entity of a reading whose current value is a number (`numeric`) or a
// text. States are binary sensors but for those naming a mode (ups.supply,
// battery.status, ...), which are sensors; alarms are binary sensors of class
// problem, or of the class that says more (smoke, moisture, heat, cold,
// battery). Measurements and counters are sensors with the device class and
// unit of their vocabulary unit. Ratings, settings and identity are
// diagnostic and disabled by default; so is the long tail (a reading per cell
// or per module); alarms but the summary, and counters, are diagnostic.
EntityKind EntityOf(const catalog::SignalInfo& info, bool numeric);

// "Input voltage L1", "UPS load", "Input failure alarm", "Battery cell
// voltage cell 7 string 1": the reading's words, then its labels.
std::string HumanName(const catalog::SignalInfo& info);

// `text` as an entity id's object part: lower-case letters, digits and '_'.
std::string ObjectSlug(const std::string& text);

}  // namespace varnex::service
