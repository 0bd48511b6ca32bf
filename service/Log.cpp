#include "service/Log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "log/Log.h"
#include "service/TextSafety.h"

namespace varnex::service {
namespace {

// The records' source unit when the collector wrote them.
constexpr const char* kCollectorUnit = "serve";

void WriteRecord(const LogRecord& record, void*) {
    static std::mutex lock;
    // Under systemd standard error is a journal stream, which reads "<N>" as the priority.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    // The library escaped the text already; what it cut to its buffer stays cut.
    const std::string line = OneLogLine(record.text != nullptr ? record.text : "");
    int priority = record.priority;
    if (priority < 0) priority = 0;
    if (priority > 7) priority = 7;
    std::lock_guard<std::mutex> hold(lock);
    if (journal) std::fprintf(stderr, "<%d>%s\n", priority, line.c_str());
    else std::fprintf(stderr, "varnex serve: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

void TakeLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { SetProgramLogSink(&WriteRecord, nullptr); });
}

void Log(LogLevel level, const std::string& text) {
    TakeLibraryLog();
    LogLine(kCollectorUnit, 0, text.c_str(), static_cast<int>(level));
}

}  // namespace varnex::service
