// The syslog sink leaves the host's own syslog settings alone: the library
// never calls openlog or closelog; its records go out with the user facility
// and "varnex: " at the front of their text. The system's syslog calls are
// replaced in this test program by a recorder, so no syslog daemon is needed
// and nothing reaches the system log.
#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log/Log.h"

namespace {

struct SyslogRecord {
    int priority;
    std::string text;
};

// What the program asked of syslog. Bounded: other tests of this program may
// log through the system sink as well.
struct SyslogSpy {
    std::vector<std::string> idents;
    std::vector<int> facilities;
    int closes = 0;
    std::vector<SyslogRecord> records;
};

SyslogSpy& Spy() {
    static SyslogSpy spy;
    return spy;
}

void Record(int priority, const char* format, va_list args) {
    char text[2048];
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    if (Spy().records.size() < 100) Spy().records.push_back({priority, text});
}

}  // namespace

extern "C" {

void openlog(const char* ident, int /*option*/, int facility) {
    Spy().idents.push_back(ident != nullptr ? ident : "(null)");
    Spy().facilities.push_back(facility);
}

void closelog(void) { ++Spy().closes; }

void syslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Record(priority, format, args);
    va_end(args);
}

// The name the fortified headers give syslog.
void __syslog_chk(int priority, int /*flag*/, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Record(priority, format, args);
    va_end(args);
}

}  // extern "C"

namespace varnex {
namespace {

// Runs in a fresh process (the sink reads VARNEX_LOG once): a host that set
// up syslog for itself, then uses the library. Exits 0 when the host's
// settings were left alone and the record is marked as the library's.
[[noreturn]] void HostLogsThroughTheLibrary() {
    unsetenv("VARNEX_LOG");
    SetLogCapture(nullptr, nullptr);
    openlog("host-ident", LOG_PID, LOG_LOCAL3);
    LogLine(".\\BatteryAdu.cpp", 27, "an answer without its end", kLogWarning);
    LogFormat("trace", 0, kLogDebug, "port %d", 7);

    const SyslogSpy& spy = Spy();
    int failures = 0;
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        ++failures;
    };
    if (spy.idents.size() != 1 || spy.idents[0] != "host-ident")
        fail("openlog was called " + std::to_string(spy.idents.size()) + " times; the last ident: " +
             (spy.idents.empty() ? std::string("none") : spy.idents.back()));
    if (spy.closes != 0) fail("closelog was called");
    if (spy.records.size() != 2) fail("records: " + std::to_string(spy.records.size()));
    for (const SyslogRecord& r : spy.records) {
        if ((r.priority & LOG_FACMASK) != LOG_USER) fail("facility of \"" + r.text + "\" is not LOG_USER");
        if (r.text.rfind("varnex: ", 0) != 0) fail("record without \"varnex: \": " + r.text);
    }
    if (spy.records.size() == 2) {
        if ((spy.records[0].priority & LOG_PRIMASK) != LOG_WARNING) fail("first record's level");
        if (spy.records[0].text.find(".\\BatteryAdu.cpp:27 [root] an answer without its end") == std::string::npos)
            fail("first record's text: " + spy.records[0].text);
        if ((spy.records[1].priority & LOG_PRIMASK) != LOG_DEBUG) fail("second record's level");
    }
    std::fflush(stderr);
    std::_Exit(failures == 0 ? 0 : 1);
}

TEST(SyslogSink, LeavesTheHostsIdentAndFacilityAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HostLogsThroughTheLibrary(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varnex
