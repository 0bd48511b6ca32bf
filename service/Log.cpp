#include "service/Log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "service/TextSafety.h"

namespace varnex::service {

void Log(LogLevel level, const std::string& text) {
    static std::mutex lock;
    // Under systemd standard error is a journal stream, which reads "<N>" as the priority.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    // What came from outside (a set value, a device's text) may hold a line
    // break that would start a record of its own, priority prefix and all.
    const std::string line = OneLogLine(text);
    std::lock_guard<std::mutex> hold(lock);
    if (journal) std::fprintf(stderr, "<%d>%s\n", static_cast<int>(level), line.c_str());
    else std::fprintf(stderr, "varnex serve: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace varnex::service
