// A port number held against the other processes of the machine. On Windows a
// named object per port stands for it, since share mode 0 is not enforced for
// every serial device (Wine's, some virtual ports): a second process asking
// for the same number is refused while the first holds it, and a process
// that ends lets its ports go. Elsewhere the device itself is held
// exclusively when it is opened (flock and TIOCEXCL), and nothing more is
// needed here.
#pragma once
#include <cstdint>

namespace varnex::platform {
// True when port `number` (0 to 255) was held by no other process and is now
// held by this one, `*token` standing for the hold.
bool ClaimPortAcrossProcesses(unsigned number, intptr_t* token);
// Lets the port go.
void ReleasePortAcrossProcesses(intptr_t token);
}  // namespace varnex::platform
