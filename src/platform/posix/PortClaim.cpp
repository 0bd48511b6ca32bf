#include "platform/PortClaim.h"

namespace varnex::platform {

// The device is held exclusively by its open (flock and TIOCEXCL): another
// process's open of it fails there.
bool ClaimPortAcrossProcesses(unsigned /*number*/, intptr_t* token) {
    *token = 0;
    return true;
}

void ReleasePortAcrossProcesses(intptr_t /*token*/) {}

}  // namespace varnex::platform
