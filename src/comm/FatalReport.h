// The fatal error report: names the failing call, source unit, line and the
// system's reason, then ends the process with exit code 1.
#pragma once
#include <cstddef>
#include <cstdint>

namespace varnex {

// The report's text, as shown in the box.
void FormatFatalMessage(const char* call, const char* unit, int line, const char* reason,
                        char* out, size_t size);
[[noreturn]] void FatalError(const char* call, const char* unit, int line, uint32_t errorCode);

}  // namespace varnex
