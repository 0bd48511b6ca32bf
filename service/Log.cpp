#include "service/Log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace varnex::service {

void Log(LogLevel level, const std::string& text) {
    static std::mutex lock;
    // Under systemd standard error is a journal stream, which reads "<N>" as the priority.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    std::lock_guard<std::mutex> hold(lock);
    if (journal) std::fprintf(stderr, "<%d>%s\n", static_cast<int>(level), text.c_str());
    else std::fprintf(stderr, "varnex serve: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace varnex::service
