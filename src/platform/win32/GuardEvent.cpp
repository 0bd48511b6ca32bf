#include "platform/GuardEvent.h"

#include <windows.h>

// A manual-reset event, signalled while the port is free. The guard itself is
// an atomic flag; this event only mirrors it.
namespace varnex::platform {
namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool CreateGuardEvent(intptr_t* handle) {
    if (handle == nullptr) return false;
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    *handle = reinterpret_cast<intptr_t>(event);
    return event != nullptr;
}

bool CloseGuardEvent(intptr_t handle) { return CloseHandle(AsHandle(handle)) != 0; }

void MarkGuardEvent(intptr_t handle, bool free) {
    if (handle == 0) return;
    if (free)
        SetEvent(AsHandle(handle));
    else
        ResetEvent(AsHandle(handle));
}

}  // namespace varnex::platform
