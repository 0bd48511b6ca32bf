/*
 * Wraps the Windows calls for error texts, the last error code, the program's path and a final
 * message box. The text functions fill a caller's buffer through CopyBounded and do nothing when
 * it is null or has size 0.
 */
#include "platform/Fatal.h"
#include "platform/Text.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace varnex::platform {
void SystemErrorText(uint32_t code, char* out, unsigned size) {
    if (out == nullptr || size == 0) return;
    char* text = nullptr;
    // The system allocates the text and stores its address in the pointer passed here, so it must
    // be released with LocalFree.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
                                  nullptr);
    if (length == 0 || text == nullptr) {
        char unknown[64];
        std::snprintf(unknown, sizeof unknown, "Unknown error %lu", static_cast<unsigned long>(code));
        CopyBounded(unknown, out, size);
        return;
    }
    CopyBounded(text, out, size);
    LocalFree(text);
}

uint32_t LastErrorCode() { return static_cast<uint32_t>(GetLastError()); }

void ExecutablePath(char* out, unsigned size) {
    if (out == nullptr || size == 0) return;
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that does not fit is cut; the extra array element keeps the terminator's index valid.
    if (length > MAX_PATH) length = MAX_PATH;
    path[length] = '\0';
    CopyBounded(path, out, size);
}

void ShowFatalAndExit(const char* message, const char* caption) {
    MessageBoxA(nullptr, message != nullptr ? message : "", caption != nullptr ? caption : "",
                MB_ICONWARNING | MB_TASKMODAL | MB_SETFOREGROUND);
    ExitProcess(1);
}

}  // namespace varnex::platform
