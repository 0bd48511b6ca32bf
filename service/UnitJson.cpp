#include "service/UnitJson.h"

#include <cmath>
#include <ctime>

#include "comm/ReturnCodes.h"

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

// Each signal's value (with the time of the exchange that gave it) or code;
// without times for the signature, which must not change while the values do not.
nlohmann::json Signals(const UnitSnapshot& unit, bool withTimes) {
    nlohmann::json signals = nlohmann::json::object();
    if (!unit.signals) return signals;
    for (const catalog::SignalInfo& info : *unit.signals) {
        auto read = unit.readings.find(info.signal);
        if (read == unit.readings.end()) continue;
        nlohmann::json one = {{"name", info.name}, {"unit", info.unit}};
        if (read->second.good) {
            one["value"] = read->second.value;
            if (withTimes) one["time"] = IsoTime(read->second.answeredUnix);
        }
        if (read->second.code != 0) {
            one["code"] = read->second.code;
            one["error"] = ReturnCodeText(read->second.code);
        }
        signals[info.signal] = one;
    }
    return signals;
}

}  // namespace

nlohmann::json UnitJson(const UnitSnapshot& unit) {
    nlohmann::json j = {{"line", unit.line},    {"address", unit.address}, {"name", unit.upsName},
                        {"table", unit.table},  {"model", unit.model},     {"online", unit.online}};
    if (!unit.description.empty()) j["description"] = unit.description;
    j["time"] = unit.lastReadUnix > 0 ? nlohmann::json(IsoTime(unit.lastReadUnix)) : nlohmann::json(nullptr);
    j["last_success"] =
        unit.lastSuccessUnix > 0 ? nlohmann::json(IsoTime(unit.lastSuccessUnix)) : nlohmann::json(nullptr);
    j["signals"] = Signals(unit, true);
    return j;
}

std::string UnitSignature(const UnitSnapshot& unit) {
    return Signals(unit, false).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + (unit.online ? "1" : "0");
}

}  // namespace varnex::service
