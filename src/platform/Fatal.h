// The report that ends the process when a resource the library cannot work
// without fails to be created or released.
#pragma once
#include <cstdint>

namespace varnex::platform {

// The system's text for an error code (strerror on POSIX, FormatMessage on Windows).
void SystemErrorText(uint32_t code, char* out, unsigned size);
// The last system error code of this thread.
uint32_t LastErrorCode();
// Full path of the host process's executable, cut to `size`.
void ExecutablePath(char* out, unsigned size);
// Shows the message (a warning box on Windows, standard error elsewhere) with
// the caption, then ends the process with exit code 1.
[[noreturn]] void ShowFatalAndExit(const char* message, const char* caption);

}  // namespace varnex::platform
