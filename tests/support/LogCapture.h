// Collects log records for one scope.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "log/Log.h"

namespace varnex::test {

struct CapturedRecord {
    std::string unit;
    int line;
    std::string category;
    int priority;
    std::string text;
};

// Any thread may log into it and call Records (one lock); it is made and
// destroyed by the test's own thread while nothing logs.
class LogCaptureScope {
public:
    LogCaptureScope() { SetLogCapture(&LogCaptureScope::Sink, this); }
    ~LogCaptureScope() { SetLogCapture(nullptr, nullptr); }
    std::vector<CapturedRecord> Records() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_records;
    }
    // Whether a record's text holds `words`.
    bool Holds(const std::string& words) {
        for (const CapturedRecord& r : Records())
            if (r.text.find(words) != std::string::npos) return true;
        return false;
    }

private:
    static void Sink(const LogRecord& r, void* self) {
        auto* scope = static_cast<LogCaptureScope*>(self);
        std::lock_guard<std::mutex> lock(scope->m_lock);
        scope->m_records.push_back({r.unit, r.line, r.category, r.priority, r.text});
    }
    std::mutex m_lock;
    std::vector<CapturedRecord> m_records;
};

}  // namespace varnex::test
