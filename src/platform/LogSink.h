// Where log records go: syslog, stderr or a file on POSIX; the logging library
// or the debugger output on Windows.
#pragma once

namespace varnex {

struct LogRecord {
    const char* unit;      // source unit, e.g. ".\\BatteryAdu.cpp"
    int line;              // source line
    const char* category;  // always "root"
    int priority;          // severity, syslog numbering (3 error, 4 warning, 6 info, 7 debug)
    const char* text;      // UTF-8 text
};

namespace platform {
void WriteLog(const LogRecord& record);
// Raw bytes for a hex dump record.
void WriteHexDump(const void* data, int length);
}  // namespace platform

}  // namespace varnex
