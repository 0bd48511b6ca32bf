// The system event that stands beside each driver's port guard. On Windows a
// manual-reset event mirrors the guard's state; elsewhere there is nothing to
// create. Creating or closing it may fail, which the driver reports as fatal.
#pragma once
#include <cstdint>

namespace varnex::platform {
// Creates the event, signalled; false when the system refused.
bool CreateGuardEvent(intptr_t* handle);
// Closes it; false when the system refused.
bool CloseGuardEvent(intptr_t handle);
// Signalled while the port is free.
void MarkGuardEvent(intptr_t handle, bool free);
}  // namespace varnex::platform
