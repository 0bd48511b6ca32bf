#include "service/metrics/Exposition.h"

#include <algorithm>
#include <charconv>
#include <cctype>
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
#include "service/SignalsPlan.h"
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
void AppendEscaped(std::string* out, const std::string& text) {
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    const std::string valid = ascii ? std::string() : ValidUtf8(text);
    for (char c : ascii ? text : valid) {
        if (c == '\\') *out += "\\\\";
        else if (c == '"') *out += "\\\"";
        else if (c == '\n') *out += "\\n";
        else out->push_back(c);
    }
}

std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(&out, text);
    return out;
}

// A sample's value as "%.15g" writes it.
void AppendNumber(std::string* out, double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
    out->append(text, static_cast<size_t>(end - text));
}

std::string Number(double value) {
    std::string text;
    AppendNumber(&text, value);
    return text;
}

void AppendInteger(std::string* out, long long value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out->append(text, static_cast<size_t>(end - text));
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

namespace {

// What a line's units' samples take from its signals, worked out once: each
// sample a unit may give, in the order the exposition shows them (by family
// name, then as the unit gives them), with its family's head and the texts
// around the values.
struct MetricsPlan {
    enum class Sample { kUp, kLastSuccess, kError, kGauge, kInfo, kUnitInfo };
    struct Signal {
        bool reading = false;
        bool identity = false;
        std::string identityLabel;  // "" for none
        bool gauge = false;          // a family of values
        bool state = false;
        std::string kind;
        SignalUnit unit;
        std::string errorLabels;  // ",signal=\"cmd-N\",...": after the unit's labels
        std::string tableLabels;  // ",phase=\"L1\"", or "": after the kind
    };
    struct Item {
        Sample sample;
        size_t signal = 0;
        const FamilyHead* head = nullptr;
        std::string name;  // the family's name as the sample starts
        bool firstOfFamily = false;
    };
    std::vector<Signal> signals;
    std::vector<Item> items;
    std::vector<size_t> bySection;
};

MetricsPlan MakeMetricsPlan(const std::vector<catalog::SignalInfo>& signals) {
    using Sample = MetricsPlan::Sample;
    MetricsPlan plan;
    std::vector<MetricsPlan::Item> items;
    const auto add = [&](Sample sample, size_t signal, const std::string& name, const std::string& help,
                         const std::string& type) {
        items.push_back({sample, signal, Heads().Find(name, help, type), name, false});
    };
    add(Sample::kUp, 0, "varnex_unit_up", "1 while the unit answered well within its max-age, else 0", "gauge");
    add(Sample::kLastSuccess, 0, "varnex_unit_last_success_timestamp_seconds",
        "When the unit last answered well (Unix time)", "gauge");
    for (size_t i = 0; i < signals.size(); ++i) {
        const catalog::SignalInfo& info = signals[i];
        MetricsPlan::Signal s;
        s.reading = IsReading(info);
        s.identity = info.kind == "identity";
        s.state = info.kind == "state";
        s.kind = info.kind;
        s.unit = UnitOf(info.unit);
        Labels labels;
        if (s.reading) AddTableLabels(info.label, &labels);
        if (!labels.empty()) s.tableLabels = "," + LabelPairs(labels);
        Labels marked = {{"signal", info.signal}, {"name", info.name}};
        if (s.reading) marked.push_back({"reading", info.reading});
        marked.insert(marked.end(), labels.begin(), labels.end());
        s.errorLabels = "," + LabelPairs(marked);
        add(Sample::kError, i, "varnex_reading_error_code",
            "The library's result code of a signal whose last read failed", "gauge");
        if (s.identity && s.reading) s.identityLabel = IdentityLabel(info.reading);
        const std::string family = s.reading && !s.identity ? ReadingFamily(info) : "";
        if (!family.empty()) {
            s.gauge = true;
            add(Sample::kGauge, i, family, HelpOf(info, "gauge"), info.kind == "counter" ? "counter" : "gauge");
            if (s.state) add(Sample::kInfo, i, family + "_info", HelpOf(info, "text"), "gauge");
        }
        plan.signals.push_back(std::move(s));
    }
    add(Sample::kUnitInfo, 0, "varnex_unit_info",
        "A unit that answers: its kind, and its serial, model and firmware where it tells them", "gauge");
    std::stable_sort(items.begin(), items.end(),
                     [](const MetricsPlan::Item& a, const MetricsPlan::Item& b) { return a.name < b.name; });
    for (size_t i = 0; i < items.size(); ++i) items[i].firstOfFamily = i == 0 || items[i].name != items[i - 1].name;
    plan.items = std::move(items);
    plan.bySection = SectionOrder(signals);
    return plan;
}

SignalsPlans<MetricsPlan>& MetricsPlans() {
    static SignalsPlans<MetricsPlan>* plans = new SignalsPlans<MetricsPlan>;
    return *plans;
}

// A sample's family name, brace and the labels every sample of the unit carries.
void Open(std::string* out, const MetricsPlan::Item& item, const std::string& pairs) {
    *out += item.name;
    out->push_back('{');
    *out += pairs;
}

// What one signal of a unit gives this time.
struct Given {
    const Reading* read = nullptr;
    bool gauge = false;  // a value sample of `value`
    bool info = false;   // a state in words, `text`
    double value = 0;
    std::string text;
};

}  // namespace

UnitMetrics RenderUnitMetrics(const std::string& site, const std::string& collector, const UnitSnapshot& unit) {
    using Sample = MetricsPlan::Sample;
    static const std::shared_ptr<const std::vector<catalog::SignalInfo>> kNoSignals =
        std::make_shared<const std::vector<catalog::SignalInfo>>();
    const std::shared_ptr<const MetricsPlan> plan =
        MetricsPlans().For(unit.signals ? unit.signals : kNoSignals, MakeMetricsPlan);
    const bool withSignals = unit.online && unit.signals;
    // Each label value is escaped once for the unit, not once per sample.
    std::string basePairs = "site=\"";
    AppendEscaped(&basePairs, site);
    basePairs += "\",collector=\"";
    AppendEscaped(&basePairs, collector);
    basePairs += "\",line=\"";
    AppendEscaped(&basePairs, unit.line);
    basePairs += "\",table=\"";
    AppendEscaped(&basePairs, unit.table);
    basePairs += "\",address=\"";
    AppendInteger(&basePairs, unit.address);
    basePairs += '"';
    std::string kindPairs;
    std::vector<Given> given;
    std::string infoLabels;  // the identity labels of varnex_unit_info, after the kind
    if (withSignals) {
        kindPairs = basePairs + ",kind=\"";
        AppendEscaped(&kindPairs, DeviceKind(unit.table));
        kindPairs += '"';
        given.resize(plan->signals.size());
        const std::vector<const Reading*> found = ReadingsOf(*unit.signals, plan->bySection, unit.readings);
        std::vector<const std::string*> taken;
        for (size_t i = 0; i < plan->signals.size(); ++i) {
            const MetricsPlan::Signal& s = plan->signals[i];
            if (found[i] == nullptr) continue;
            Given& g = given[i];
            g.read = found[i];
            // A signal whose last read failed is marked with its code; its
            // value stays only while the exchange that gave it is within
            // max-age (then the code alone is left), as on every output.
            if (!g.read->good || !s.reading) continue;
            std::string text = platform::Trim(g.read->value);
            if (text.empty()) continue;
            if (s.identity) {
                bool free = !s.identityLabel.empty();
                for (const std::string* label : taken) free = free && *label != s.identityLabel;
                if (!free) continue;
                taken.push_back(&s.identityLabel);
                infoLabels += "," + s.identityLabel + "=\"";
                AppendEscaped(&infoLabels, text);
                infoLabels += '"';
                continue;
            }
            if (!s.gauge) continue;
            if (SampleValue(s.kind, s.unit, *g.read, &g.value)) {
                g.gauge = true;
            } else if (s.state) {
                // A state the unit gives in words ("Online"): the words in a label.
                g.info = true;
                g.text = std::move(text);
            }
        }
    }
    UnitMetrics metrics;
    std::string& out = metrics.text;
    out.reserve((plan->signals.size() + 3) * (kindPairs.size() + 64));
    for (const MetricsPlan::Item& item : plan->items) {
        if (item.firstOfFamily && !metrics.families.empty() && metrics.families.back().size == 0)
            metrics.families.pop_back();
        if (item.firstOfFamily) metrics.families.push_back({nullptr, out.size(), 0});
        const size_t before = out.size();
        const Given* g = withSignals && item.sample != Sample::kUp && item.sample != Sample::kLastSuccess &&
                                 item.sample != Sample::kUnitInfo
                             ? &given[item.signal]
                             : nullptr;
        switch (item.sample) {
            case Sample::kUp:
                Open(&out, item, basePairs);
                out += unit.online ? "} 1\n" : "} 0\n";
                break;
            case Sample::kLastSuccess:
                if (unit.lastSuccessUnix <= 0) break;
                Open(&out, item, basePairs);
                out += "} ";
                AppendNumber(&out, unit.lastSuccessUnix);
                out += '\n';
                break;
            case Sample::kError:
                if (g == nullptr || g->read == nullptr || g->read->code == 0) break;
                Open(&out, item, basePairs);
                out += plan->signals[item.signal].errorLabels;
                out += "} ";
                AppendInteger(&out, g->read->code);
                out += '\n';
                break;
            case Sample::kGauge:
                if (g == nullptr || !g->gauge) break;
                Open(&out, item, kindPairs);
                out += plan->signals[item.signal].tableLabels;
                out += "} ";
                AppendNumber(&out, g->value);
                out += '\n';
                break;
            case Sample::kInfo:
                if (g == nullptr || !g->info) break;
                Open(&out, item, kindPairs);
                out += plan->signals[item.signal].tableLabels;
                out += ",value=\"";
                AppendEscaped(&out, g->text);
                out += "\"} 1\n";
                break;
            case Sample::kUnitInfo:
                if (!withSignals) break;
                Open(&out, item, kindPairs);
                out += infoLabels;
                out += "} 1\n";
                break;
        }
        UnitMetrics::Family& family = metrics.families.back();
        if (out.size() > before && family.head == nullptr) family.head = item.head;
        family.size = out.size() - family.begin;
    }
    if (!metrics.families.empty() && metrics.families.back().size == 0) metrics.families.pop_back();
    return metrics;
}

namespace {

// Families rendered here (the collector's and the lines') as a unit's are.
UnitMetrics FromFamilies(std::map<std::string, Family>& families, bool build) {
    UnitMetrics metrics;
    for (auto& family : families) {
        if ((family.first == "varnex_build_info") != build) continue;
        const size_t begin = metrics.text.size();
        metrics.text += family.second.samples;
        metrics.families.push_back(
            {Heads().Find(family.first, family.second.help, family.second.type), begin, family.second.samples.size()});
    }
    return metrics;
}

}  // namespace

size_t MetricsPieces::Size() const {
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    return size;
}

std::string MetricsPieces::Text() const {
    std::string text;
    text.reserve(Size());
    for (std::string_view piece : pieces) text += piece;
    return text;
}

std::string JoinMetrics(const std::string& site, const std::string& collector,
                        const std::vector<const UnitMetrics*>& units, const std::vector<LineSnapshot>& lines) {
    MetricsPieces pieces;
    JoinMetrics(site, collector, units, lines, &pieces);
    return pieces.Text();
}

void JoinMetrics(const std::string& site, const std::string& collector, const std::vector<const UnitMetrics*>& units,
                 const std::vector<LineSnapshot>& lines, MetricsPieces* out) {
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
        std::vector<std::string_view> parts;
    };
    std::unordered_map<const std::string*, size_t> index;
    std::vector<Joined> joined;
    const auto take = [&](const UnitMetrics& from) {
        for (const UnitMetrics::Family& family : from.families) {
            auto at = index.emplace(family.head->name, joined.size());
            if (at.second) joined.push_back({family.head, {}});
            joined[at.first->second].parts.push_back(from.Samples(family));
        }
    };
    out->own[0] = FromFamilies(own.All(), true);
    out->own[1] = FromFamilies(own.All(), false);
    take(out->own[0]);
    for (const UnitMetrics* unit : units) take(*unit);
    take(out->own[1]);
    std::sort(joined.begin(), joined.end(), [](const Joined& a, const Joined& b) { return *a.head->name < *b.head->name; });
    // The heads written first, all of them, so that the pieces into them stay put.
    std::vector<size_t> headEnds;
    size_t parts = 0;
    for (const Joined& family : joined) {
        out->heads += "# HELP " + *family.head->name + " " + family.head->help + "\n";
        out->heads += "# TYPE " + *family.head->name + " " + family.head->type + "\n";
        headEnds.push_back(out->heads.size());
        parts += family.parts.size() + 1;
    }
    out->pieces.clear();
    out->pieces.reserve(parts);
    size_t headBegin = 0;
    for (size_t i = 0; i < joined.size(); ++i) {
        out->pieces.push_back(std::string_view(out->heads).substr(headBegin, headEnds[i] - headBegin));
        headBegin = headEnds[i];
        for (std::string_view part : joined[i].parts) out->pieces.push_back(part);
    }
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
