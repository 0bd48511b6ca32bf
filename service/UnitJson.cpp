#include "service/UnitJson.h"

#include <cmath>
#include <ctime>

#include "comm/ReturnCodes.h"
#include "service/ReadingValue.h"
#include "service/TextSafety.h"

namespace varnex::service {

std::string IsoTime(double unixSeconds) {
    const std::time_t whole = static_cast<std::time_t>(std::floor(unixSeconds));
    const int ms = static_cast<int>((unixSeconds - static_cast<double>(whole)) * 1000) % 1000;
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return text;
}

namespace {

// What a failed read adds: its code and what the code means.
void AddCode(const Reading& read, nlohmann::json* one) {
    if (read.code == 0) return;
    (*one)["code"] = read.code;
    (*one)["error"] = ReturnCodeText(read.code);
}

// Each signal's value text, with the time of the exchange that gave it, or code.
nlohmann::json Signals(const UnitSnapshot& unit) {
    nlohmann::json signals = nlohmann::json::object();
    if (!unit.signals) return signals;
    for (const catalog::SignalInfo& info : *unit.signals) {
        auto read = unit.readings.find(info.signal);
        if (read == unit.readings.end()) continue;
        nlohmann::json one = {{"name", ValidUtf8(info.name)}, {"unit", ValidUtf8(info.unit)}};
        if (read->second.good) {
            one["value"] = ValidUtf8(read->second.value);
            one["time"] = IsoTime(read->second.answeredUnix);
        }
        AddCode(read->second, &one);
        signals[info.signal] = one;
    }
    return signals;
}

// Each reading of the vocabulary by its key, its value a number where it is one.
nlohmann::json Readings(const UnitSnapshot& unit) {
    nlohmann::json readings = nlohmann::json::object();
    if (!unit.signals) return readings;
    for (const catalog::SignalInfo& info : *unit.signals) {
        auto read = unit.readings.find(info.signal);
        if (!IsReading(info) || read == unit.readings.end()) continue;
        nlohmann::json one = {{"signal", info.signal}, {"kind", info.kind}};
        const std::string readingUnit = ReadingUnit(info);
        if (!readingUnit.empty()) one["unit"] = readingUnit;
        const auto labels = ReadingLabels(info.label);
        if (!labels.empty()) {
            nlohmann::json l = nlohmann::json::object();
            for (const auto& label : labels) l[ValidUtf8(label.first)] = ValidUtf8(label.second);
            one["labels"] = l;
        }
        if (read->second.good) {
            one["value"] = ReadingValue(info, read->second);
            one["time"] = IsoTime(read->second.answeredUnix);
        }
        AddCode(read->second, &one);
        readings[ValidUtf8(ReadingKey(info))] = one;
    }
    return readings;
}

}  // namespace

nlohmann::json UnitJson(const UnitSnapshot& unit) {
    nlohmann::json j = {{"line", unit.line},    {"address", unit.address}, {"name", unit.upsName},
                        {"table", unit.table},  {"model", unit.model},     {"online", unit.online}};
    if (!unit.description.empty()) j["description"] = ValidUtf8(unit.description);
    j["time"] = unit.lastReadUnix > 0 ? nlohmann::json(IsoTime(unit.lastReadUnix)) : nlohmann::json(nullptr);
    j["last_success"] =
        unit.lastSuccessUnix > 0 ? nlohmann::json(IsoTime(unit.lastSuccessUnix)) : nlohmann::json(nullptr);
    j["readings"] = Readings(unit);
    j["signals"] = Signals(unit);
    return j;
}

}  // namespace varnex::service
