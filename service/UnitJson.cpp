/*
 * Writes a unit's snapshot as JSON text by appending to one string. What depends on the signal
 * list alone (keys, labels, units, names) is escaped once into a JsonPlan, which Plans() shares
 * between the units of that list. UnitJsonText then pairs the plan with the unit's readings
 * through ReadingsOf and adds codes, times and values. Members are written by hand in alphabetical
 * order, the order in which nlohmann::json prints an object by default, so a new member belongs at
 * its sorted place.
 */
#include "service/UnitJson.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>
#include <vector>

#include "comm/ReturnCodes.h"
#include "service/JsonText.h"
#include "service/ReadingValue.h"
#include "service/SignalUnits.h"
#include "service/SignalsPlan.h"
#include "service/TextSafety.h"
#include "platform/Text.h"

namespace varnex::service {

void AppendIsoTime(std::string* out, double unixSeconds) {
    // Rounding down, not towards zero, keeps the fraction positive before 1970 too: -0.25 becomes
    // second -1 and 750 ms.
    const std::time_t whole = static_cast<std::time_t>(std::floor(unixSeconds));
    // The remainder guards the digits below: a product that rounds up to 1000 would not fit in
    // three of them.
    const int ms = static_cast<int>((unixSeconds - static_cast<double>(whole)) * 1000) % 1000;
    // The readings of a cycle share a few seconds: the date and time of the
    // last second written are kept.
    thread_local std::time_t lastWhole = -1;
    // Each thread keeps its own text, so rendering on several threads needs no lock here.
    thread_local char lastText[64] = "";
    thread_local int lastLength = 0;
    // The length tells an empty cache from a filled one, since -1 is itself a valid second.
    if (whole != lastWhole || lastLength == 0) {
        std::tm utc{};
        gmtime_r(&whole, &utc);
        lastLength = std::snprintf(lastText, sizeof lastText, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        // snprintf returns the length it wanted, which can exceed the buffer; zero keeps the
        // append below inside it and makes the next call format again.
        if (lastLength < 0 || lastLength >= static_cast<int>(sizeof lastText)) lastLength = 0;
        lastWhole = whole;
    }
    out->append(lastText, static_cast<size_t>(lastLength));
    // Always three digits: 7 ms is written as ".007Z". The array has no terminator, so it is
    // appended with its size.
    const char fraction[] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                             static_cast<char>('0' + ms % 10), 'Z'};
    out->append(fraction, sizeof fraction);
}

std::string IsoTime(double unixSeconds) {
    std::string text;
    AppendIsoTime(&text, unixSeconds);
    return text;
}

namespace {

// One key of an object and the signals that may give it, in poll order:
// the last of them the unit has read gives it.
struct Keyed {
    std::string key;                 // the key written, with its quotes and colon
    std::vector<size_t> candidates;  // indexes into the signals
};

// What the JSON of a line's units takes from its signals, worked out once.
struct JsonPlan {
    struct Signal {
        std::string readingHead;  // "\"kind\":...[,\"labels\":{...}],\"signal\":\"cmd-N\""
        std::string readingUnit;  // ",\"unit\":\"V\"" or ""
        std::string signalName;   // "\"name\":\"...\""
        std::string signalUnit;   // ",\"unit\":\"...\""
        bool reading = false;
        bool identity = false;
        SignalUnit unit;
    };
    // Same indexes as the signal list, which the candidates and ReadingsOf's result use as well.
    std::vector<Signal> signals;
    std::vector<Keyed> readings;  // in the order of their keys
    std::vector<Keyed> bySignal;  // in the order of the signals' sections
    std::vector<size_t> bySection;
};

std::string JsonKey(const std::string& key) {
    std::string text;
    AppendJsonString(&text, key);
    return text + ":";
}

// Keys in the order of their texts, each with the signals that give it.
std::vector<Keyed> ByKey(std::vector<std::pair<std::string, size_t>> keys) {
    // A stable sort keeps signals with equal keys in poll order, on which AppendObject relies to
    // pick the last one read.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Keyed> out;
    for (const auto& key : keys) {
        if (out.empty() || out.back().key != key.first) out.push_back({key.first, {}});
        out.back().candidates.push_back(key.second);
    }
    // Done after the grouping, which compares the bare keys; from here on the key is ready to be
    // written.
    for (Keyed& keyed : out) keyed.key = JsonKey(keyed.key);
    return out;
}

// Copies texts and stores indexes, with no hold on the list itself, so SignalsPlans can see when
// the list is gone.
JsonPlan MakePlan(const std::vector<catalog::SignalInfo>& signals) {
    JsonPlan plan;
    std::vector<std::pair<std::string, size_t>> readingKeys, signalKeys;
    for (size_t i = 0; i < signals.size(); ++i) {
        const catalog::SignalInfo& info = signals[i];
        JsonPlan::Signal s;
        s.reading = IsReading(info);
        s.identity = platform::Trim(info.kind) == "identity";
        s.unit = UnitOf(info.unit);
        s.readingHead = "\"kind\":";
        AppendJsonString(&s.readingHead, info.kind);
        const auto labels = ReadingLabels(info.label);
        if (!labels.empty()) {
            nlohmann::json l = nlohmann::json::object();
            for (const auto& label : labels) l[ValidUtf8(label.first)] = ValidUtf8(label.second);
            // The labels go through a JSON object so that they come out sorted and escaped,
            // without spaces.
            s.readingHead += ",\"labels\":" + l.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        s.readingHead += ",\"signal\":";
        AppendJsonString(&s.readingHead, info.signal);
        const std::string readingUnit = ReadingUnit(info);
        if (!readingUnit.empty()) {
            s.readingUnit = ",\"unit\":";
            AppendJsonString(&s.readingUnit, readingUnit);
        }
        s.signalName = "\"name\":";
        AppendJsonString(&s.signalName, ValidUtf8(info.name));
        s.signalUnit = ",\"unit\":";
        AppendJsonString(&s.signalUnit, ValidUtf8(info.unit));
        // Signals that are not readings, such as set commands, can appear under "signals" alone.
        if (s.reading) readingKeys.push_back({ValidUtf8(ReadingKey(info)), i});
        signalKeys.push_back({info.signal, i});
        plan.signals.push_back(std::move(s));
    }
    plan.readings = ByKey(std::move(readingKeys));
    plan.bySignal = ByKey(std::move(signalKeys));
    plan.bySection = SectionOrder(signals);
    return plan;
}

// Never freed, so a thread still rendering while the process exits does not find it destroyed.
SignalsPlans<JsonPlan>& Plans() {
    static SignalsPlans<JsonPlan>* plans = new SignalsPlans<JsonPlan>;
    return *plans;
}

// What a failed read adds: its code and what the code means.
void AppendCode(std::string* out, const Reading& read) {
    *out += "\"code\":";
    AppendJsonInt(out, read.code);
    *out += ",\"error\":";
    AppendJsonString(out, ReturnCodeText(read.code));
    *out += ',';
}

// The object of `keys` whose values `one` writes; a key none of whose
// signals was read is left out.
template <typename One>
void AppendObject(std::string* out, const std::vector<Keyed>& keys, const std::vector<const Reading*>& found,
                  One one) {
    *out += '{';
    bool first = true;
    for (const Keyed& keyed : keys) {
        // The size of the list stands for "none read", as no index can reach it.
        size_t chosen = found.size();
        // No early exit, because the last match counts: with candidates 3 and 9, 9 gives the value
        // if it has a reading, else 3.
        for (size_t i : keyed.candidates)
            if (found[i] != nullptr) chosen = i;
        if (chosen == found.size()) continue;
        if (!first) *out += ',';
        first = false;
        *out += keyed.key;
        one(chosen, *found[chosen]);
    }
    *out += '}';
}

// Zero stands for "never", which is written as null and not as a date in 1970.
void AppendTimeOrNull(std::string* out, double unixSeconds) {
    if (unixSeconds > 0) {
        *out += '"';
        AppendIsoTime(out, unixSeconds);
        *out += '"';
    } else {
        *out += "null";
    }
}

}  // namespace

std::string UnitJsonText(const UnitSnapshot& unit) {
    std::string out;
    // A rough guess of 256 bytes per signal, to spare most regrowth; a longer text still fits,
    // since the string grows.
    out.reserve(256 + (unit.signals ? unit.signals->size() * 256 : 0));
    out += "{\"address\":";
    AppendJsonInt(&out, unit.address);
    if (!unit.description.empty()) {
        out += ",\"description\":";
        AppendJsonString(&out, ValidUtf8(unit.description));
    }
    out += ",\"last_success\":";
    AppendTimeOrNull(&out, unit.lastSuccessUnix);
    out += ",\"line\":";
    AppendJsonString(&out, unit.line);
    out += ",\"model\":";
    AppendJsonString(&out, unit.model);
    out += ",\"name\":";
    AppendJsonString(&out, unit.upsName);
    out += unit.online ? ",\"online\":true" : ",\"online\":false";
    // Without a signal list both members are still written, as empty objects, so a consumer finds
    // the same shape.
    if (!unit.signals) {
        out += ",\"readings\":{},\"signals\":{}";
    } else {
        // Held for the whole rendering, so the plan outlives its removal from Plans() by another
        // thread.
        const std::shared_ptr<const JsonPlan> plan = Plans().For(unit.signals, MakePlan);
        const std::vector<catalog::SignalInfo>& signals = *unit.signals;
        const std::vector<const Reading*> found = ReadingsOf(signals, plan->bySection, unit.readings);
        out += ",\"readings\":";
        AppendObject(&out, plan->readings, found, [&](size_t i, const Reading& read) {
            const JsonPlan::Signal& s = plan->signals[i];
            out += '{';
            // Code and value can appear together: after a failed read the store keeps the last
            // good value until it is too old, and "time" is then that value's.
            if (read.code != 0) AppendCode(&out, read);
            out += s.readingHead;
            if (read.good) {
                out += ",\"time\":\"";
                AppendIsoTime(&out, read.answeredUnix);
                out += '"';
            }
            out += s.readingUnit;
            if (read.good) {
                out += ",\"value\":";
                double number = 0;
                // What does not pass as a number is written as trimmed text; "signals" below
                // carries the untrimmed text of the same reading.
                if (ReadingNumber(s.identity, s.unit, read, &number)) AppendJsonNumber(&out, number);
                else AppendJsonString(&out, ValidUtf8(platform::Trim(read.value)));
            }
            out += '}';
        });
        out += ",\"signals\":";
        AppendObject(&out, plan->bySignal, found, [&](size_t i, const Reading& read) {
            const JsonPlan::Signal& s = plan->signals[i];
            out += '{';
            if (read.code != 0) AppendCode(&out, read);
            out += s.signalName;
            if (read.good) {
                out += ",\"time\":\"";
                AppendIsoTime(&out, read.answeredUnix);
                out += '"';
            }
            out += s.signalUnit;
            if (read.good) {
                out += ",\"value\":";
                AppendJsonString(&out, ValidUtf8(read.value));
            }
            out += '}';
        });
    }
    out += ",\"table\":";
    AppendJsonString(&out, unit.table);
    out += ",\"time\":";
    AppendTimeOrNull(&out, unit.lastReadUnix);
    out += '}';
    return out;
}

// Parsing the finished text keeps one writer for both forms; it costs a full parse on each call.
nlohmann::json UnitJson(const UnitSnapshot& unit) { return nlohmann::json::parse(UnitJsonText(unit)); }

}  // namespace varnex::service
