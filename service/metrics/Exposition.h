// The Prometheus text exposition of every unit and line. A reading with a
// name in the vocabulary is a sample of that name's family, whatever the
// unit's type, so that one query spans every type that has it:
// varnex_input_voltage_volts{kind="ups",phase="L1",...} in the name's base
// unit; states and alarms as gauges (an alarm 1 while raised, else 0),
// counters as counters (_total), ratings and settings as gauges; identity
// readings are labels of the unit's varnex_unit_info. A signal without a
// name is not exported as a value. Beside them: varnex_build_info, each
// unit's up and last success, each line's exchanges, exchange durations and
// cycle time. A unit past its max-age shows no readings, only up 0 and its
// last success; a signal whose last read failed shows no value, only its
// result code (varnex_reading_error_code). Every label value is UTF-8 on one
// line. No sample carries a time stamp.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "catalog/TableInfo.h"
#include "service/UnitStore.h"

namespace varnex::service {

std::string RenderMetrics(const std::string& site, const std::string& collector,
                          const std::vector<UnitSnapshot>& units, const std::vector<LineSnapshot>& lines);

// A family's name, help and type, shared by every unit's samples of it
// (kept for the process's life).
struct FamilyHead {
    const std::string* name = nullptr;
    std::string help;
    std::string type;
};

// One unit's samples, rendered once for a state of it: family by family in
// the order of their names, each with the head it is shown with.
struct UnitMetrics {
    struct Family {
        const FamilyHead* head = nullptr;
        size_t begin = 0;  // of its samples in `text`
        size_t size = 0;
    };
    std::string text;  // the samples, family after family
    std::vector<Family> families;
    std::string_view Samples(const Family& family) const { return {text.data() + family.begin, family.size}; }
};
UnitMetrics RenderUnitMetrics(const std::string& site, const std::string& collector, const UnitSnapshot& unit);

// The whole exposition as pieces in their order, without a copy of the
// units' samples: the pieces point into the units' samples (which must
// outlive them) and into what this holds. Not to be moved once made.
struct MetricsPieces {
    MetricsPieces() = default;
    MetricsPieces(const MetricsPieces&) = delete;
    MetricsPieces& operator=(const MetricsPieces&) = delete;
    UnitMetrics own[2];  // the collector's (first) and the lines' (last)
    std::string heads;   // every family's help and type lines
    std::vector<std::string_view> pieces;
    size_t Size() const;
    std::string Text() const;
};

// The whole exposition from the units' samples (in their order) and the
// lines: what RenderMetrics gives for the units they were rendered from.
void JoinMetrics(const std::string& site, const std::string& collector, const std::vector<const UnitMetrics*>& units,
                 const std::vector<LineSnapshot>& lines, MetricsPieces* out);
std::string JoinMetrics(const std::string& site, const std::string& collector,
                        const std::vector<const UnitMetrics*>& units, const std::vector<LineSnapshot>& lines);

// The family of a signal's samples ("varnex_input_voltage_volts",
// "varnex_ups_runtime_seconds_total", "varnex_alarm_summary"); "" for a
// signal that is no value sample (no name, identity, a unit that is no number).
std::string ReadingFamily(const catalog::SignalInfo& info);

}  // namespace varnex::service
