#include "platform/LogSink.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/NeverDestroyed.h"

namespace varnex::platform {
namespace {

enum class SinkKind { kSyslog, kStderr, kOff, kFile };

// A log file that cannot be opened (a FIFO nobody reads) is tried again at a
// record no sooner than this after the last try.
constexpr uint64_t kReopenEveryMs = 1000;

struct Sink {
    SinkKind kind = SinkKind::kSyslog;
    const char* path = nullptr;  // the log file's path (VARNEX_LOG)
    int fd = -1;                 // the log file, or -1 while it is not open
    dev_t device = 0;            // the file `fd` leads to
    ino_t inode = 0;
    bool tried = false;          // an open was tried, at `triedMs`
    uint64_t triedMs = 0;
    std::mutex lock;
};

// VARNEX_LOG is read once, at the first record. The sink is never destroyed:
// a host's exit handler may still log.
Sink& TheSink() {
    static Sink* sink = [] {
        static NeverDestroyed<Sink> lasting;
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
            made.path = value;  // the environment's text stays for the life of the process
        }
        return &made;
    }();
    return *sink;
}

void CloseFile(Sink& sink) {
    if (sink.fd >= 0) ::close(sink.fd);
    sink.fd = -1;
}

// The log file, open on the file its path names now; -1 when it cannot be
// opened. Called with the sink's lock held. A rename-style rotation (or a
// removal) leaves the open file behind: the path is opened again, so that
// records go where the path leads. The open never waits: a FIFO without a
// reader refuses it at once, and is tried again a second later.
int FileFor(Sink& sink) {
    struct stat named {};
    const bool exists = ::stat(sink.path, &named) == 0;
    if (sink.fd >= 0 && exists && named.st_dev == sink.device && named.st_ino == sink.inode) return sink.fd;
    CloseFile(sink);
    const uint64_t now = MonotonicMs();
    if (sink.tried && now - sink.triedMs < kReopenEveryMs) return -1;
    sink.tried = true;
    sink.triedMs = now;
    sink.fd = ::open(sink.path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    struct stat opened {};
    if (sink.fd >= 0 && ::fstat(sink.fd, &opened) != 0) CloseFile(sink);
    if (sink.fd < 0) return -1;
    sink.device = opened.st_dev;
    sink.inode = opened.st_ino;
    sink.tried = false;
    return sink.fd;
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

enum class WriteResult { kWritten, kDropped, kGone };

// Writes the whole line, or drops it when the descriptor would block (a FIFO
// or pipe whose reader does not keep up, a stalled terminal): a log record
// never holds up an exchange. A reader that went away gives kGone, and the
// SIGPIPE of that write is taken back, so that it never ends the host.
WriteResult WriteLine(int fd, const char* data, size_t length) {
    pollfd ready{fd, POLLOUT, 0};
    int polled;
    do {
        polled = ::poll(&ready, 1, 0);
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0 || (ready.revents & POLLOUT) == 0)
        return (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ? WriteResult::kGone : WriteResult::kDropped;

    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigset_t pending;
    sigemptyset(&pending);
    const bool alreadyPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    WriteResult result = WriteResult::kWritten;
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = errno == EPIPE ? WriteResult::kGone : WriteResult::kDropped;
            break;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    if (result == WriteResult::kGone && !alreadyPending) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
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
    char line[2048];
    int pos = sink.kind == SinkKind::kFile ? FormatTimestamp(line, sizeof line) : 0;
    if (pos < 0) pos = 0;
    int n = std::snprintf(line + pos, sizeof line - pos, "%-6s %s:%d [%s] %s", PriorityName(record.priority),
                          unit, record.line, category, text);
    size_t length = n < 0 ? static_cast<size_t>(pos) : static_cast<size_t>(pos + n);
    if (length > sizeof line - 2) length = sizeof line - 2;  // a long text is cut
    line[length++] = '\n';

    std::lock_guard<std::mutex> hold(sink.lock);
    if (sink.kind == SinkKind::kStderr) {
        WriteLine(STDERR_FILENO, line, length);
        return;
    }
    const int fd = FileFor(sink);
    if (fd < 0) return;  // the log file cannot be opened now: the record is dropped
    // A reader of the FIFO that went away: it is opened again (when a reader
    // is back) at a later record.
    if (WriteLine(fd, line, length) == WriteResult::kGone) CloseFile(sink);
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
