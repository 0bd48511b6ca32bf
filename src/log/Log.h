// The logging adapter: every record carries source unit, line, category
// "root", priority and text.
#pragma once
#include "platform/LogSink.h"

namespace varnex {

enum LogPriority { kLogError = 3, kLogWarning = 4, kLogInfo = 6, kLogDebug = 7 };

// Writes one line. The text is UTF-8; sinks that need another encoding convert it.
// A line break, another control character or a byte outside UTF-8 in it is
// written escaped (see EscapeLogText), so a record is always one line.
void LogLine(const char* unit, int line, const char* text, int priority = kLogError);
// printf-style; the formatted text is cut at 1023 characters.
void LogFormat(const char* unit, int line, int priority, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
// Raw bytes as a hex dump.
void LogHexDump(const void* data, int length);

// Tests: every record goes to `sink` instead of the platform's sink while set.
using LogCapture = void (*)(const LogRecord& record, void* context);
void SetLogCapture(LogCapture sink, void* context);

// A program that holds the library in its own process (the collector) takes
// every record, its own and the library's, to a sink of its own while set; a
// test's capture comes before it. nullptr: back to the platform's sink.
void SetProgramLogSink(LogCapture sink, void* context);

// True when VARNEX_TRACE=1: every request and answer is logged in hex.
bool TraceEnabled();
// One trace line: direction ("->" request, "<-" answer), port, address, bytes.
void TraceBytes(const char* direction, int port, int address, const void* data, int length);

}  // namespace varnex
