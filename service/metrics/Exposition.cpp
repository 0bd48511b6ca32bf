#include "service/metrics/Exposition.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/TypeCatalog.h"
#include "service/ReadingValue.h"
#include "service/SignalUnits.h"
#include "service/TextSafety.h"
#include "platform/Text.h"

#ifndef VARNEX_VERSION
#define VARNEX_VERSION "unknown"
#endif

namespace varnex::service {
namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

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

// Samples by family, in the order of the families' names; a family's help
// and type are those it was first given.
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
    std::map<std::string, Family>& All() { return m_families; }

private:
    std::map<std::string, Family> m_families;
};

// Every family name and head a unit's samples were given, kept for the
// process's life: a unit's samples point at their head instead of holding
// its texts, and units of a family are joined by the head's name alone.
class FamilyHeads {
public:
    const FamilyHead* Find(const std::string& name, const std::string& help, const std::string& type) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string* shared = &*m_names.insert(name).first;
        return &*m_heads.insert(FamilyHead{shared, help, type}).first;
    }

private:
    struct Order {
        bool operator()(const FamilyHead& a, const FamilyHead& b) const {
            return std::tie(*a.name, a.help, a.type) < std::tie(*b.name, b.help, b.type);
        }
    };
    std::mutex m_mutex;
    std::set<std::string> m_names;
    std::set<FamilyHead, Order> m_heads;
};

FamilyHeads& Heads() {
    static FamilyHeads* heads = new FamilyHeads;
    return *heads;
}

// Label pairs as the text format writes them inside the braces.
std::string LabelPairs(const Labels& labels) {
    std::string text;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) text += ",";
        text += labels[i].first;
        text += "=\"" + Escape(labels[i].second) + "\"";
    }
    return text;
}

std::string LabelText(const Labels& labels) { return "{" + LabelPairs(labels) + "}"; }

// Label pairs already written (`pairs`, of labels that are never empty) and more after them.
std::string LabelText(const std::string& pairs, const Labels& more) {
    return more.empty() ? "{" + pairs + "}" : "{" + pairs + "," + LabelPairs(more) + "}";
}

// The device kind as a label value: "ups", "air_conditioner", "battery_monitor".
std::string DeviceKind(const std::string& table) {
    const catalog::TypeFacts* facts = catalog::FindTypeFacts(table);
    std::string kind = facts != nullptr ? facts->kind : "";
    for (char& c : kind) c = std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) : '_';
    return kind;
}

bool ValidLabelName(const std::string& name) {
    if (name.empty() || name.rfind("__", 0) == 0) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!(std::isalpha(c) || c == '_' || (i > 0 && std::isdigit(c)))) return false;
    }
    return true;
}

// The names every sample of a unit already carries, which a table's labels
// must not take.
bool ReservedLabel(const std::string& name) {
    static const std::set<std::string> kTaken = {"site", "collector", "line", "table", "address", "kind",
                                                 "signal", "name", "reading", "value", "le", "code"};
    return kTaken.count(name) > 0;
}

// A section's "Label" ("phase=L1 module=3") as label pairs; a name that is not
// a valid label name, or one the unit's own labels hold, is left out.
void AddTableLabels(const std::string& label, Labels* labels) {
    for (const auto& pair : ReadingLabels(label))
        if (!pair.second.empty() && ValidLabelName(pair.first) && !ReservedLabel(pair.first))
            labels->push_back(pair);
}

// The label an identity reading gives the unit's info metric: the last part
// of its name ("ups.serial" is serial), "mfr" written out.
std::string IdentityLabel(const std::string& reading) {
    std::string last = reading.substr(reading.rfind('.') + 1);
    if (last == "mfr") last = "manufacturer";
    return ValidLabelName(last) && !ReservedLabel(last) ? last : "";
}

// A word of a reading's name as a family name writes it. Prometheus takes a
// name that holds the word of a metric type for a family of that type (and
// its checks refuse it), so such a word is written otherwise: the family of
// alarm.summary is varnex_alarm_any.
std::string FamilyWord(const std::string& word) {
    static const std::map<std::string, std::string> kTypeWords = {
        {"summary", "any"}, {"counter", "count"}, {"gauge", "level"}, {"histogram", "distribution"}};
    auto it = kTypeWords.find(word);
    return it != kTypeWords.end() ? it->second : word;
}

// "input.voltage: a measurement, in volts", from the first table that gives the name.
std::string HelpOf(const catalog::SignalInfo& info, const std::string& form) {
    std::string help = info.reading + ": " + (info.kind == "alarm" ? "an " : "a ") + info.kind;
    if (form == "text") return help + ", in words (the value label), 1 while the unit tells it";
    if (info.kind == "alarm") return help + ", 1 while raised, else 0";
    const SignalUnit unit = UnitOf(info.unit);
    if (!unit.suffix.empty() && info.kind != "state") help += ", in " + unit.suffix;
    return help;
}

}  // namespace

std::string ReadingFamily(const catalog::SignalInfo& info) {
    if (!IsReading(info) || info.kind == "identity") return "";
    std::string words = info.reading;
    for (char& c : words)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    std::string family = "varnex";
    std::istringstream parts(words);
    for (std::string word; std::getline(parts, word, '_');)
        if (!word.empty()) family += "_" + FamilyWord(word);
    if (info.kind == "state" || info.kind == "alarm") return family;
    const SignalUnit unit = UnitOf(info.unit);
    if (!unit.numeric) return "";
    if (!unit.suffix.empty()) family += "_" + unit.suffix;
    if (info.kind == "counter") family += "_total";
    return family;
}

UnitMetrics RenderUnitMetrics(const std::string& site, const std::string& collector, const UnitSnapshot& unit) {
    Families out;
    const Labels base = {{"site", site},
                         {"collector", collector},
                         {"line", unit.line},
                         {"table", unit.table},
                         {"address", std::to_string(unit.address)}};
    // Each label value is escaped once for the unit, not once per sample.
    const std::string basePairs = LabelPairs(base);
    const std::string unitLabels = "{" + basePairs + "}";
    out.Add("varnex_unit_up", "1 while the unit answered well within its max-age, else 0", "gauge",
            "varnex_unit_up" + unitLabels + " " + (unit.online ? "1" : "0") + "\n");
    if (unit.lastSuccessUnix > 0)
        out.Add("varnex_unit_last_success_timestamp_seconds", "When the unit last answered well (Unix time)", "gauge",
                "varnex_unit_last_success_timestamp_seconds" + unitLabels + " " + Number(unit.lastSuccessUnix) + "\n");
    if (unit.online && unit.signals) {
        const std::string kindPairs = basePairs + "," + LabelPairs({{"kind", DeviceKind(unit.table)}});
        Labels info;  // after the kind
        for (const catalog::SignalInfo& signal : *unit.signals) {
            auto read = unit.readings.find(signal.signal);
            if (read == unit.readings.end()) continue;
            Labels labels;  // the table's, after the kind
            if (IsReading(signal)) AddTableLabels(signal.label, &labels);
            // A signal whose last read failed is marked with its code; its
            // value stays only while the exchange that gave it is within
            // max-age (then the code alone is left), as on every output.
            if (read->second.code != 0) {
                Labels marked = {{"signal", signal.signal}, {"name", signal.name}};
                if (IsReading(signal)) marked.push_back({"reading", signal.reading});
                marked.insert(marked.end(), labels.begin(), labels.end());
                out.Add("varnex_reading_error_code", "The library's result code of a signal whose last read failed",
                        "gauge",
                        "varnex_reading_error_code" + LabelText(basePairs, marked) + " " +
                            std::to_string(read->second.code) + "\n");
            }
            if (!read->second.good || !IsReading(signal)) continue;
            const std::string text = platform::Trim(read->second.value);
            if (text.empty()) continue;
            if (signal.kind == "identity") {
                const std::string label = IdentityLabel(signal.reading);
                bool taken = label.empty();
                for (const auto& l : info) taken = taken || l.first == label;
                if (!taken) info.push_back({label, text});
                continue;
            }
            const std::string family = ReadingFamily(signal);
            if (family.empty()) continue;
            double value = 0;
            if (SampleValue(signal.kind, signal.unit, read->second, &value)) {
                out.Add(family, HelpOf(signal, "gauge"), signal.kind == "counter" ? "counter" : "gauge",
                        family + LabelText(kindPairs, labels) + " " + Number(value) + "\n");
            } else if (signal.kind == "state") {
                // A state the unit gives in words ("Online"): the words in a label.
                labels.push_back({"value", text});
                out.Add(family + "_info", HelpOf(signal, "text"), "gauge",
                        family + "_info" + LabelText(kindPairs, labels) + " 1\n");
            }
        }
        out.Add("varnex_unit_info", "A unit that answers: its kind, and its serial, model and firmware where it tells them",
                "gauge", "varnex_unit_info" + LabelText(kindPairs, info) + " 1\n");
    }
    UnitMetrics metrics;
    metrics.families.reserve(out.All().size());
    for (auto& family : out.All())
        metrics.families.push_back(
            {Heads().Find(family.first, family.second.help, family.second.type), std::move(family.second.samples)});
    return metrics;
}

std::string JoinMetrics(const std::string& site, const std::string& collector,
                        const std::vector<const UnitMetrics*>& units, const std::vector<LineSnapshot>& lines) {
    // The collector's and the lines' samples, rendered here.
    Families own;
    own.Add("varnex_build_info", "The collector's version", "gauge",
            "varnex_build_info" + LabelText({{"site", site}, {"collector", collector}, {"version", VARNEX_VERSION}}) +
                " 1\n");
    for (const LineSnapshot& line : lines) {
        const Labels base = {
            {"site", site}, {"collector", collector}, {"line", line.name}, {"table", line.table}};
        const std::string lineLabels = LabelText(base);
        own.Add("varnex_line_open", "1 while the line's port is open", "gauge",
                "varnex_line_open" + lineLabels + " " + (line.open ? "1" : "0") + "\n");
        own.Add("varnex_line_cycle_duration_seconds", "How long the line's last poll cycle of all its units took",
                "gauge", "varnex_line_cycle_duration_seconds" + lineLabels + " " + Number(line.lastCycleSeconds) + "\n");
        for (const auto& count : line.exchanges) {
            auto labels = base;
            labels.push_back({"code", std::to_string(count.first)});
            own.Add("varnex_line_exchanges_total", "Exchanges on the line by the library's result code (0 good)",
                    "counter", "varnex_line_exchanges_total" + LabelText(labels) + " " + std::to_string(count.second) + "\n");
        }
        std::string samples;
        uint64_t cumulative = 0;
        const auto& bounds = ExchangeBuckets();
        for (size_t i = 0; i <= bounds.size() && i < line.durationBuckets.size(); ++i) {
            cumulative += line.durationBuckets[i];
            auto labels = base;
            labels.push_back({"le", i < bounds.size() ? Number(bounds[i]) : "+Inf"});
            samples += "varnex_line_exchange_duration_seconds_bucket" + LabelText(labels) + " " + std::to_string(cumulative) + "\n";
        }
        samples += "varnex_line_exchange_duration_seconds_sum" + lineLabels + " " + Number(line.durationSum) + "\n";
        samples += "varnex_line_exchange_duration_seconds_count" + lineLabels + " " + std::to_string(line.durationCount) + "\n";
        own.Add("varnex_line_exchange_duration_seconds", "How long one exchange (request and answer) took",
                "histogram", samples);
    }
    // Each family once, its head from the first that gave it: the build's,
    // then the units' in their order, then the lines'.
    struct Joined {
        const FamilyHead* head = nullptr;
        std::vector<const std::string*> parts;
    };
    std::unordered_map<const std::string*, size_t> index;
    std::vector<Joined> joined;
    const auto take = [&](const FamilyHead* head, const std::string* samples) {
        auto at = index.emplace(head->name, joined.size());
        if (at.second) joined.push_back({head, {}});
        joined[at.first->second].parts.push_back(samples);
    };
    std::vector<UnitMetrics::Samples> ownFirst, ownLast;
    for (auto& family : own.All()) {
        auto& into = family.first == "varnex_build_info" ? ownFirst : ownLast;
        into.push_back({Heads().Find(family.first, family.second.help, family.second.type), std::move(family.second.samples)});
    }
    for (const auto& family : ownFirst) take(family.head, &family.samples);
    for (const UnitMetrics* unit : units)
        for (const auto& family : unit->families) take(family.head, &family.samples);
    for (const auto& family : ownLast) take(family.head, &family.samples);
    std::sort(joined.begin(), joined.end(), [](const Joined& a, const Joined& b) { return *a.head->name < *b.head->name; });
    size_t size = 0;
    for (const Joined& family : joined) {
        size += 2 * family.head->name->size() + family.head->help.size() + family.head->type.size() + 18;
        for (const std::string* part : family.parts) size += part->size();
    }
    std::string text;
    text.reserve(size);
    for (const Joined& family : joined) {
        text += "# HELP " + *family.head->name + " " + family.head->help + "\n";
        text += "# TYPE " + *family.head->name + " " + family.head->type + "\n";
        for (const std::string* part : family.parts) text += *part;
    }
    return text;
}

std::string RenderMetrics(const std::string& site, const std::string& collector,
                          const std::vector<UnitSnapshot>& units, const std::vector<LineSnapshot>& lines) {
    std::vector<UnitMetrics> rendered;
    rendered.reserve(units.size());
    for (const UnitSnapshot& unit : units) rendered.push_back(RenderUnitMetrics(site, collector, unit));
    std::vector<const UnitMetrics*> parts;
    for (const UnitMetrics& unit : rendered) parts.push_back(&unit);
    return JoinMetrics(site, collector, parts, lines);
}

}  // namespace varnex::service
