// The ports this process holds. Some systems let a serial port be opened twice
// (Wine does, so do some virtual-port drivers); this registry refuses it,
// within the process and, through the platform's claim, across processes.
#pragma once

namespace varnex {

// True when `number` (0 to 255) was free and is now held.
bool ClaimPort(unsigned number);
void ReleasePort(unsigned number);

}  // namespace varnex
