#include "log/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/LogText.h"
#include "platform/Env.h"

namespace varnex {
namespace {

std::atomic<LogCapture> g_capture{nullptr};
std::atomic<void*> g_captureContext{nullptr};
std::atomic<LogCapture> g_program{nullptr};
std::atomic<void*> g_programContext{nullptr};

void Emit(const LogRecord& record) {
    LogCapture capture = g_capture.load();
    if (capture != nullptr) {
        capture(record, g_captureContext.load());
        return;
    }
    LogCapture program = g_program.load();
    if (program != nullptr)
        program(record, g_programContext.load());
    else
        platform::WriteLog(record);
}

}  // namespace

void LogLine(const char* unit, int line, const char* text, int priority) {
    if (text == nullptr) text = "";
    // A text that holds a line break or a control character (a device's
    // answer, a host's value) is escaped, so that it cannot end the record
    // early or make one of its own; a long one is cut where the sinks cut.
    char escaped[2048];
    const size_t length = std::strlen(text);
    if (EscapeLogText(text, length, escaped, sizeof escaped) != length) text = escaped;
    LogRecord record{unit ? unit : "", line, "root", priority, text};
    Emit(record);
}

void LogFormat(const char* unit, int line, int priority, const char* format, ...) {
    char text[1024] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    LogLine(unit, line, text, priority);
}

void LogHexDump(const void* data, int length) {
    if (g_capture.load() != nullptr || g_program.load() != nullptr) {
        // One text record, so that a test or the program's sink can read it.
        char text[1024];
        int pos = 0;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (int i = 0; bytes != nullptr && i < length && pos + 4 < static_cast<int>(sizeof text); ++i)
            pos += std::snprintf(text + pos, sizeof text - pos, i ? " %02X" : "%02X", bytes[i]);
        text[pos] = '\0';
        LogLine("hexdump", 0, text, kLogDebug);
        return;
    }
    platform::WriteHexDump(data, length);
}

void SetLogCapture(LogCapture sink, void* context) {
    // Context first: a thread that sees the newly set sink then also sees its context.
    g_captureContext.store(context);
    g_capture.store(sink);
}

void SetProgramLogSink(LogCapture sink, void* context) {
    g_programContext.store(context);
    g_program.store(sink);
}

bool TraceEnabled() {
    // Read on the first call and kept, so later changes to the variable have no effect.
    static const bool enabled = [] {
        const char* value = platform::EnvValue("VARNEX_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void TraceBytes(const char* direction, int port, int address, const void* data, int length) {
    // Hex of up to 200 bytes, then their printable text: always fits one record.
    constexpr int kMaxShown = 200;
    char text[1024];
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || length < 0) length = 0;
    int shown = length < kMaxShown ? length : kMaxShown;
    int pos = std::snprintf(text, sizeof text, "port %d addr %d %s %d bytes:", port, address,
                            direction ? direction : "", length);
    // At most 600 characters of hex, 200 of text and 6 of marks, 806 in all, which leaves 218 for
    // the header and the NUL.
    for (int i = 0; i < shown; ++i)
        pos += std::snprintf(text + pos, sizeof text - pos, " %02X", bytes[i]);
    text[pos++] = ' ';
    text[pos++] = '|';
    for (int i = 0; i < shown; ++i)
        text[pos++] = (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
    text[pos++] = '|';
    if (shown < length) pos += std::snprintf(text + pos, sizeof text - pos, "...");
    text[pos] = '\0';
    LogLine("trace", 0, text, kLogDebug);
}

}  // namespace varnex
