/*
 * Builds the report from the error code the caller passes in, using fixed stack buffers, and shows
 * it under the executable's path before the process ends.
 */
#include "comm/FatalReport.h"

#include <cstdio>

#include "platform/Fatal.h"

namespace varnex {

void FormatFatalMessage(const char* call, const char* unit, int line, const char* reason,
                        char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    // A null string prints as empty, and text that does not fit is cut and still terminated.
    std::snprintf(out, size, "\nThe following call failed at line %d in %s:\n\n    %s\n\nReason: %s\n",
                  line, unit ? unit : "", call ? call : "", reason ? reason : "");
}

void FatalError(const char* call, const char* unit, int line, uint32_t errorCode) {
    char reason[512];
    platform::SystemErrorText(errorCode, reason, sizeof reason);
    char message[1024];
    FormatFatalMessage(call, unit, line, reason, message, sizeof message);
    char caption[260];
    platform::ExecutablePath(caption, sizeof caption);
    platform::ShowFatalAndExit(message, caption);
}

}  // namespace varnex
