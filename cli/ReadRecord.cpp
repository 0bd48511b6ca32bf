#include "cli/ReadRecord.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "cli/Library.h"

namespace varnex::cli {

std::string TimeNow() {
    using namespace std::chrono;
    // Seconds and milliseconds come from one reading of the clock, so they belong to the same
    // moment.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const long ms = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm utc{};
#ifdef _WIN32
    // The Windows function takes its arguments in the opposite order.
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0: 124 and 4 print as 2024-05.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return text;
}

nlohmann::json ReadJson(const ReadPlace& place, int address, const CycleRead& read, const std::string& time) {
    nlohmann::json line = {{"time", time},
                           {"table", place.table},
                           {"port", place.port},
                           {"address", address},
                           {"signal", read.info->signal},
                           {"name", read.info->name},
                           {"unit", read.info->unit},
                           {"code", read.reading.code}};
    if (read.reading.code == 0) {
        line["value"] = read.reading.value;
    } else {
        line["value"] = nullptr;
        line["error"] = CodeMeaning(read.reading.code, place.table);
    }
    return line;
}

nlohmann::json SkipJson(const ReadPlace& place, int address, const std::vector<std::string>& signals, int code,
                        const std::string& time) {
    return {{"time", time},         {"table", place.table}, {"port", place.port},
            {"address", address},   {"skipped", signals},   {"code", code},
            {"error", "not read: the unit's first exchange got " + DescribeError(code, place.table)}};
}

std::string SkipText(const std::vector<std::string>& signals, int code, const std::string& table) {
    // `signals` must not be empty, so callers test SkipNote::Empty first. Two signals read "cmd-2,
    // cmd-3", three or more "cmd-2 ... cmd-4".
    std::string span = signals.front();
    if (signals.size() > 1) span += (signals.size() > 2 ? " ... " : ", ") + signals.back();
    return std::to_string(signals.size()) + (signals.size() == 1 ? " signal" : " signals") + " not read (" + span +
           "): the unit's first exchange got " + DescribeError(code, table);
}

void WriteJsonLine(const nlohmann::json& line) {
    // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them.
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
}

bool SkipNote::Take(const CycleRead& read) {
    if (!read.skipped) return false;
    m_signals.push_back(read.info->signal);
    m_code = read.reading.code;
    return true;
}

}  // namespace varnex::cli
