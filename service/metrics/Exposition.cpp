#include "service/metrics/Exposition.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "service/SignalUnits.h"
#include "service/TextSafety.h"

namespace varnex::service {
namespace {

// A label value as the text format carries it: UTF-8 (a device's text or a
// table's name may hold other bytes, which would lose the whole scrape) with
// backslash, quote and line feed escaped.
std::string Escape(const std::string& text) {
    const std::string value = ValidUtf8(text);
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Samples of one family, with its help and type.
struct Family {
    std::string help;
    std::string type;
    std::string samples;
};

class Families {
public:
    void Add(const std::string& family, const std::string& help, const std::string& type,
             const std::string& sample) {
        Family& f = m_families[family];
        if (f.type.empty()) {
            f.help = help;
            f.type = type;
        }
        f.samples += sample;
    }
    std::string Text() const {
        std::string out;
        for (const auto& f : m_families) {
            out += "# HELP " + f.first + " " + f.second.help + "\n";
            out += "# TYPE " + f.first + " " + f.second.type + "\n";
            out += f.second.samples;
        }
        return out;
    }

private:
    std::map<std::string, Family> m_families;
};

std::string Labels(const std::vector<std::pair<const char*, std::string>>& labels) {
    std::string text = "{";
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) text += ",";
        text += labels[i].first;
        text += "=\"" + Escape(labels[i].second) + "\"";
    }
    return text + "}";
}

const char* HelpFor(const std::string& suffix) {
    static const std::map<std::string, const char*> kHelp = {
        {"", "A reading without a unit (a state, a count), by signal"},
        {"volts", "A voltage reading, by signal"},
        {"amperes", "A current reading, by signal"},
        {"celsius", "A temperature reading, by signal"},
        {"hertz", "A frequency reading, by signal"},
        {"ratio", "A percentage reading as a ratio (0 to 1), by signal"},
        {"seconds", "A time reading, by signal"},
        {"watts", "A power reading, by signal"},
        {"voltamperes", "An apparent power reading, by signal"},
        {"coulombs", "A charge (battery capacity) reading, by signal"},
        {"ohms", "A resistance reading, by signal"},
        {"pascals", "A pressure reading, by signal"},
    };
    auto it = kHelp.find(suffix);
    return it != kHelp.end() ? it->second : "A reading, by signal";
}

}  // namespace

std::string ReadingMetricName(const std::string& unitText) {
    const SignalUnit unit = UnitOf(unitText);
    if (!unit.numeric) return "";
    return unit.suffix.empty() ? "varnex_reading" : "varnex_reading_" + unit.suffix;
}

std::string RenderMetrics(const std::string& site, const std::string& collector,
                          const std::vector<UnitSnapshot>& units, const std::vector<LineSnapshot>& lines) {
    Families out;
    for (const UnitSnapshot& unit : units) {
        const std::string address = std::to_string(unit.address);
        const std::string unitLabels =
            Labels({{"site", site}, {"collector", collector}, {"line", unit.line}, {"table", unit.table},
                    {"address", address}});
        out.Add("varnex_unit_up", "1 while the unit answered well within its max-age, else 0", "gauge",
                "varnex_unit_up" + unitLabels + " " + (unit.online ? "1" : "0") + "\n");
        if (unit.lastSuccessUnix > 0)
            out.Add("varnex_unit_last_success_timestamp_seconds", "When the unit last answered well (Unix time)",
                    "gauge",
                    "varnex_unit_last_success_timestamp_seconds" + unitLabels + " " + Number(unit.lastSuccessUnix) +
                        "\n");
        if (!unit.online || !unit.signals) continue;
        for (const catalog::SignalInfo& info : *unit.signals) {
            auto read = unit.readings.find(info.signal);
            if (read == unit.readings.end()) continue;
            std::vector<std::pair<const char*, std::string>> labels = {
                {"site", site},       {"collector", collector}, {"line", unit.line}, {"table", unit.table},
                {"address", address}, {"signal", info.signal},  {"name", info.name}};
            // A signal whose last read failed is marked with its code; its
            // value stays only while the exchange that gave it is within
            // max-age (then the code alone is left), as on every output.
            if (read->second.code != 0)
                out.Add("varnex_reading_error_code", "The library's result code of a signal whose last read failed",
                        "gauge",
                        "varnex_reading_error_code" + Labels(labels) + " " + std::to_string(read->second.code) + "\n");
            if (!read->second.good || read->second.value.empty()) continue;
            const SignalUnit kind = UnitOf(info.unit);
            double value = 0;
            if (kind.numeric && NumberOf(read->second.value, &value)) {
                const std::string family = kind.suffix.empty() ? "varnex_reading" : "varnex_reading_" + kind.suffix;
                out.Add(family, HelpFor(kind.suffix), "gauge", family + Labels(labels) + " " + Number(value * kind.scale) + "\n");
            } else {
                labels.push_back({"value", read->second.value});
                out.Add("varnex_reading_info", "A reading that is text, carried in its value label", "gauge",
                        "varnex_reading_info" + Labels(labels) + " 1\n");
            }
        }
    }
    for (const LineSnapshot& line : lines) {
        const std::vector<std::pair<const char*, std::string>> base = {
            {"site", site}, {"collector", collector}, {"line", line.name}, {"table", line.table}};
        const std::string lineLabels = Labels(base);
        out.Add("varnex_line_open", "1 while the line's port is open", "gauge",
                "varnex_line_open" + lineLabels + " " + (line.open ? "1" : "0") + "\n");
        out.Add("varnex_line_cycle_duration_seconds", "How long the line's last poll cycle of all its units took",
                "gauge", "varnex_line_cycle_duration_seconds" + lineLabels + " " + Number(line.lastCycleSeconds) + "\n");
        for (const auto& count : line.exchanges) {
            auto labels = base;
            labels.push_back({"code", std::to_string(count.first)});
            out.Add("varnex_line_exchanges_total", "Exchanges on the line by the library's result code (0 good)",
                    "counter", "varnex_line_exchanges_total" + Labels(labels) + " " + std::to_string(count.second) + "\n");
        }
        std::string samples;
        uint64_t cumulative = 0;
        const auto& bounds = ExchangeBuckets();
        for (size_t i = 0; i <= bounds.size() && i < line.durationBuckets.size(); ++i) {
            cumulative += line.durationBuckets[i];
            auto labels = base;
            labels.push_back({"le", i < bounds.size() ? Number(bounds[i]) : "+Inf"});
            samples += "varnex_line_exchange_duration_seconds_bucket" + Labels(labels) + " " + std::to_string(cumulative) + "\n";
        }
        samples += "varnex_line_exchange_duration_seconds_sum" + lineLabels + " " + Number(line.durationSum) + "\n";
        samples += "varnex_line_exchange_duration_seconds_count" + lineLabels + " " + std::to_string(line.durationCount) + "\n";
        out.Add("varnex_line_exchange_duration_seconds", "How long one exchange (request and answer) took",
                "histogram", samples);
    }
    return out.Text();
}

}  // namespace varnex::service
