/*
 * Turns snapshots of lines and units into the JSON the status page draws. Both public builders
 * reduce their input to a list of pointers for StatusOf, which walks the lines first, because an
 * offline unit's reason depends on its line being open. Values pass through DisplayValue and
 * Number. Nothing is kept between calls, and the snapshots must stay alive until the call returns.
 */
#include "service/metrics/StatusJson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "comm/ReturnCodes.h"
#include "service/SignalUnits.h"
#include "service/TextSafety.h"
#include "service/UnitJson.h"

namespace varnex::service {
namespace {

// A number for people: a fraction to six significant digits (a device's
// float "41.200001" reads 41.2), never fewer than its whole digits; a whole
// number as it is.
std::string Number(double value, bool fraction) {
    char text[64];
    if (!fraction) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    // The fixed form below has at most five decimals and would cut 0.00012345 to 0.00012; %.6g
    // counts from the first nonzero digit.
    if (value != 0 && std::fabs(value) < 0.001) {
        std::snprintf(text, sizeof text, "%.6g", value);
        return text;
    }
    // Digits before the point, counted up to 6; what is left of six becomes decimals. 41.200001
    // gives whole 2, prints as 41.2000 and ends as 41.2. For 1234567.8 the count stops at 6, so it
    // prints without decimals as 1234568.
    int whole = 1;
    for (double v = std::fabs(value); v >= 10 && whole < 6; v /= 10) ++whole;
    std::snprintf(text, sizeof text, "%.*f", 6 - whole, value);
    std::string out = text;
    // Without a point the zeros belong to the number: 1200000.4 prints as 1200000 and must not
    // shrink to 12.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // Negative zero prints as -0.00000, which the trimming leaves as -0.
    return out == "-0" ? "0" : out;
}

std::string CodeText(int code) { return std::string(ReturnCodeText(code)) + " (code " + std::to_string(code) + ")"; }

// A unit's readings in poll order; sections that are no reading ("-") left out.
nlohmann::json Readings(const UnitSnapshot& unit) {
    // An explicit array, so that a unit without signals gives [] and not null.
    nlohmann::json readings = nlohmann::json::array();
    if (!unit.signals) return readings;
    for (const catalog::SignalInfo& info : *unit.signals) {
        if (info.reading == "-") continue;
        auto read = unit.readings.find(info.signal);
        if (read == unit.readings.end()) continue;
        // A table that does not speak the vocabulary is shown by its own names.
        const std::string name = !info.reading.empty() ? info.reading : !info.name.empty() ? info.name : info.signal;
        nlohmann::json one = {{"reading", ValidUtf8(name)}, {"label", ValidUtf8(info.label)},
                              {"kind", ValidUtf8(info.kind)}, {"name", ValidUtf8(info.name)}};
        std::string shown, unitText;
        DisplayValue(read->second, info.unit, &shown, &unitText);
        one["unit"] = ValidUtf8(unitText);
        if (read->second.good) one["value"] = ValidUtf8(shown);
        if (read->second.code != 0) one["error"] = CodeText(read->second.code);
        readings.push_back(one);
    }
    return readings;
}

}  // namespace

void DisplayValue(const Reading& reading, const std::string& unitText, std::string* shown, std::string* unit) {
    const SignalUnit kind = UnitOf(unitText);
    *unit = kind.numeric && !kind.displayUnit.empty() ? kind.displayUnit : unitText;
    *shown = reading.value;
    if (!kind.numeric || !reading.numeric) return;
    const double scaled = reading.number * kind.displayScale;
    // 412 at a scale of 0.1 is 41.2, a fraction. Decimals in the reading select the same form even
    // when the result is whole: 230 prints as 230.000 and is trimmed back to 230.
    const bool fraction = reading.decimals > 0 || scaled != std::floor(scaled);
    // A whole number too long for a double's digits stays as the device gave it.
    if (fraction || std::fabs(scaled) < 1e15) *shown = Number(scaled, fraction);
}

// The order matters: a closed port hides an older failure code, and a code is told before the
// unit's history is looked at. The last answer is left for a unit that was good once and has no
// failure code.
std::string OfflineReason(const UnitSnapshot& unit, bool lineOpen) {
    if (!lineOpen) return "its line's port is not open";
    if (unit.lastFailure != 0) return CodeText(unit.lastFailure);
    if (!unit.everGood) return "not answered yet";
    return "no good exchange within its max-age";
}

namespace {

nlohmann::json StatusOf(const std::string& site, const std::string& collector,
                        const std::vector<const UnitSnapshot*>& units, const std::vector<LineSnapshot>& lines,
                        double nowUnix) {
    nlohmann::json out = {{"site", ValidUtf8(site)}, {"collector", ValidUtf8(collector)}, {"time", IsoTime(nowUnix)}};
    std::map<std::string, bool> open;
    nlohmann::json lineList = nlohmann::json::array();
    for (const LineSnapshot& line : lines) {
        open[line.name] = line.open;
        // Counts are keyed by return code, 0 being success: 90 under 0 and 10 under another code
        // give 100 exchanges, 10 failed.
        uint64_t total = 0, failed = 0;
        for (const auto& count : line.exchanges) {
            total += count.second;
            if (count.first != 0) failed += count.second;
        }
        lineList.push_back({{"name", ValidUtf8(line.name)},
                            {"table", ValidUtf8(line.table)},
                            {"open", line.open},
                            {"last_cycle_seconds", line.lastCycleSeconds},
                            {"cycles", line.cycles},
                            {"exchanges", total},
                            {"failed", failed}});
    }
    out["lines"] = lineList;
    nlohmann::json unitList = nlohmann::json::array();
    for (const UnitSnapshot* each : units) {
        const UnitSnapshot& unit = *each;
        nlohmann::json one = {{"id", ValidUtf8(unit.line) + "/" + std::to_string(unit.address)},
                              {"line", ValidUtf8(unit.line)},
                              {"address", unit.address},
                              {"name", ValidUtf8(unit.upsName)},
                              {"description", ValidUtf8(unit.description)},
                              {"table", ValidUtf8(unit.table)},
                              {"model", ValidUtf8(unit.model)},
                              {"online", unit.online}};
        // A time of 0 means no good exchange yet and gives null. A clock set back would make the
        // age negative, so it is held at 0.
        one["last_good_age_seconds"] =
            unit.lastSuccessUnix > 0 ? nlohmann::json(std::max(0.0, nowUnix - unit.lastSuccessUnix)) : nlohmann::json();
        if (!unit.online) {
            auto line = open.find(unit.line);
            // A unit whose line is not among the lines given counts as having a closed port.
            one["reason"] = OfflineReason(unit, line != open.end() && line->second);
        }
        one["readings"] = Readings(unit);
        unitList.push_back(one);
    }
    out["units"] = unitList;
    return out;
}

}  // namespace

nlohmann::json StatusJson(const std::string& site, const std::string& collector, const std::vector<UnitSnapshot>& units,
                          const std::vector<LineSnapshot>& lines, double nowUnix) {
    std::vector<const UnitSnapshot*> all;
    for (const UnitSnapshot& unit : units) all.push_back(&unit);
    return StatusOf(site, collector, all, lines, nowUnix);
}

nlohmann::json StatusJsonOfViews(const std::string& site, const std::string& collector,
                                 const std::vector<std::shared_ptr<const RenderedUnit>>& units,
                                 const std::vector<LineSnapshot>& lines, double nowUnix) {
    std::vector<const UnitSnapshot*> all;
    // StatusOf dereferences its pointers unchecked, so null views are dropped here; the caller's
    // shared pointers keep the others alive.
    for (const auto& view : units)
        if (view) all.push_back(&view->unit);
    return StatusOf(site, collector, all, lines, nowUnix);
}

}  // namespace varnex::service
