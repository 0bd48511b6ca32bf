#include "platform/LogSink.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/Env.h"
#include "platform/Lasting.h"

namespace varnex::platform {
namespace {

enum class SinkKind { kSyslog, kStderr, kOff, kFile };

struct Sink {
    SinkKind kind = SinkKind::kSyslog;
    int fd = -1;  // the log file, kept open for the life of the process
    std::mutex lock;
};

// VARNEX_LOG is read once, at the first record. The sink is never destroyed:
// a host's exit handler may still log.
Sink& TheSink() {
    static Sink* sink = [] {
        static Lasting<Sink> lasting;
        Sink& made = lasting.Get();
        const char* value = EnvValue("VARNEX_LOG");
        if (value == nullptr || value[0] == '\0') {
            // The host's own openlog settings (ident, facility) stay as they
            // are: the library never calls openlog or closelog.
            made.kind = SinkKind::kSyslog;
        } else if (std::strcmp(value, "stderr") == 0) {
            made.kind = SinkKind::kStderr;
        } else if (std::strcmp(value, "off") == 0) {
            made.kind = SinkKind::kOff;
        } else {
            made.kind = SinkKind::kFile;
            made.fd = open(value, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        }
        return &made;
    }();
    return *sink;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

int ClampPriority(int priority) {
    if (priority < LOG_EMERG) return LOG_EMERG;
    if (priority > LOG_DEBUG) return LOG_DEBUG;
    return priority;
}

const char* PriorityName(int priority) {
    static const char* const kNames[] = {"EMERG", "ALERT", "CRIT", "ERROR", "WARN", "NOTICE", "INFO", "DEBUG"};
    return kNames[ClampPriority(priority)];
}

// Writes the whole line with as few calls as the descriptor allows.
void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// "2024-05-01 12:00:00.123 " in local time.
int FormatTimestamp(char* out, size_t size) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char seconds[32];
    if (std::strftime(seconds, sizeof seconds, "%Y-%m-%d %H:%M:%S", &local) == 0) seconds[0] = '\0';
    return std::snprintf(out, size, "%s.%03ld ", seconds, now.tv_nsec / 1000000L);
}

void Emit(const LogRecord& record) {
    Sink& sink = TheSink();
    const char* unit = OrEmpty(record.unit);
    const char* category = record.category != nullptr ? record.category : "root";
    const char* text = OrEmpty(record.text);
    switch (sink.kind) {
        case SinkKind::kOff:
            return;
        case SinkKind::kSyslog:
            syslog(LOG_USER | ClampPriority(record.priority), "varnex: %s:%d [%s] %s", unit, record.line,
                   category, text);
            return;
        case SinkKind::kStderr:
        case SinkKind::kFile:
            break;
    }
    int fd = sink.kind == SinkKind::kStderr ? STDERR_FILENO : sink.fd;
    if (fd < 0) return;  // the log file could not be opened: records are dropped

    char line[2048];
    int pos = sink.kind == SinkKind::kFile ? FormatTimestamp(line, sizeof line) : 0;
    if (pos < 0) pos = 0;
    int n = std::snprintf(line + pos, sizeof line - pos, "%-6s %s:%d [%s] %s", PriorityName(record.priority),
                          unit, record.line, category, text);
    size_t length = n < 0 ? static_cast<size_t>(pos) : static_cast<size_t>(pos + n);
    if (length > sizeof line - 2) length = sizeof line - 2;  // a long text is cut
    line[length++] = '\n';

    std::lock_guard<std::mutex> hold(sink.lock);
    WriteAll(fd, line, length);
}

}  // namespace

void WriteLog(const LogRecord& record) { Emit(record); }

void WriteHexDump(const void* data, int length) {
    if (data == nullptr || length <= 0) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int offset = 0; offset < length; offset += kHexDumpPerLine) {
        char text[80];
        HexDumpLine(bytes, length, offset, text, sizeof text);
        LogRecord record{"hexdump", 0, "root", LOG_DEBUG, text};
        Emit(record);
    }
}

}  // namespace varnex::platform
