#include "platform/Fatal.h"
#include "platform/Text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varnex::platform {
namespace {

// strerror_r comes in two shapes: XSI returns an int and fills the buffer,
// GNU returns the text (which may or may not be the buffer).
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char*) { return result; }

}  // namespace

void SystemErrorText(uint32_t code, char* out, unsigned size) {
    if (out == nullptr || size == 0) return;
    char buffer[256] = {};
    const char* text = ErrorTextOf(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
    if (text == nullptr || text[0] == '\0') {
        std::snprintf(buffer, sizeof buffer, "Unknown error %u", static_cast<unsigned>(code));
        text = buffer;
    }
    CopyBounded(text, out, size);
}

uint32_t LastErrorCode() { return static_cast<uint32_t>(errno); }

void ExecutablePath(char* out, unsigned size) {
    if (out == nullptr || size == 0) return;
    ssize_t length = readlink("/proc/self/exe", out, size - 1);
    if (length < 0) length = 0;
    out[length] = '\0';
}

void ShowFatalAndExit(const char* message, const char* caption) {
    std::fprintf(stderr, "%s\n%s", caption != nullptr ? caption : "", message != nullptr ? message : "");
    std::fflush(stderr);
    // The library is in a state it cannot work in: end without running anyone's destructors.
    std::_Exit(1);
}

}  // namespace varnex::platform
