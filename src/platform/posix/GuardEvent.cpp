#include "platform/GuardEvent.h"

// The port guard itself is an atomic flag; POSIX has no system event to keep beside it.
namespace varnex::platform {

bool CreateGuardEvent(intptr_t* handle) {
    if (handle != nullptr) *handle = 0;
    return true;
}

bool CloseGuardEvent(intptr_t) { return true; }

void MarkGuardEvent(intptr_t, bool) {}

}  // namespace varnex::platform
