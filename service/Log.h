// The collector's messages: one line each on standard error, which systemd
// takes into the journal (with the line's priority when it runs us there).
// A text is always one line: its control characters and bytes outside UTF-8
// are written escaped (OneLogLine).
#pragma once
#include <string>

namespace varnex::service {

enum class LogLevel { kError = 3, kWarning = 4, kInfo = 6 };

void Log(LogLevel level, const std::string& text);
inline void LogError(const std::string& text) { Log(LogLevel::kError, text); }
inline void LogWarning(const std::string& text) { Log(LogLevel::kWarning, text); }
inline void LogInfo(const std::string& text) { Log(LogLevel::kInfo, text); }

}  // namespace varnex::service
