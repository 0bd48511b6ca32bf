// The collector's messages: one line each on standard error, which systemd
// takes into the journal (with the line's priority when it runs us there).
// They go through the library's logging, and the library's own records go
// the same way while the collector runs (TakeLibraryLog): one log, one form.
// A text is always one line: its control characters and bytes outside UTF-8
// are written escaped. Any thread may log.
#pragma once
#include <string>

namespace varnex::service {

enum class LogLevel { kError = 3, kWarning = 4, kInfo = 6 };

void Log(LogLevel level, const std::string& text);
inline void LogError(const std::string& text) { Log(LogLevel::kError, text); }
inline void LogWarning(const std::string& text) { Log(LogLevel::kWarning, text); }
inline void LogInfo(const std::string& text) { Log(LogLevel::kInfo, text); }

// Sends every record of this process, the library's and the collector's, to
// the collector's standard error (the first call does; later calls nothing).
void TakeLibraryLog();

}  // namespace varnex::service
