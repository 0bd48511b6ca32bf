// The Prometheus text exposition of every unit and line: a gauge per numeric
// reading, named by its base unit (varnex_reading_volts, ..._ratio, plain
// varnex_reading for states and counts), a varnex_reading_info series per
// text value, each unit's up and last success, and each line's exchanges,
// exchange durations and cycle time. A unit past its max-age shows no
// readings, only up 0 and its last success; a signal whose last read failed
// shows no value, only its result code (varnex_reading_error_code). Every
// label value is UTF-8 on one line. No sample carries a time stamp.
#pragma once
#include <string>
#include <vector>

#include "service/UnitStore.h"

namespace varnex::service {

std::string RenderMetrics(const std::string& site, const std::string& collector,
                          const std::vector<UnitSnapshot>& units, const std::vector<LineSnapshot>& lines);

// The metric name of a reading with this unit text ("" when it is not a gauge).
std::string ReadingMetricName(const std::string& unitText);

}  // namespace varnex::service
