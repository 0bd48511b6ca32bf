#include "platform/PortClaim.h"

#include <windows.h>

#include <cstdio>

namespace varnex::platform {

// One named mutex per port number in the session's namespace: made by the
// first process that asks, and gone once the last handle to it is closed
// (the holder's release, or its end). It is never waited on; that it exists
// is the hold.
bool ClaimPortAcrossProcesses(unsigned number, intptr_t* token) {
    *token = 0;
    char name[48];
    std::snprintf(name, sizeof name, "Local\\Varnex.COM%u", number & 0xFFu);
    HANDLE held = CreateMutexA(nullptr, FALSE, name);
    if (held == nullptr) return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(held);
        return false;
    }
    *token = reinterpret_cast<intptr_t>(held);
    return true;
}

void ReleasePortAcrossProcesses(intptr_t token) {
    if (token != 0) CloseHandle(reinterpret_cast<HANDLE>(token));
}

}  // namespace varnex::platform
