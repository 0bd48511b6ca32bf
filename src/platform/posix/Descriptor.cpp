#include "platform/posix/Descriptor.h"

#include <cerrno>
#include <climits>

#include "platform/Clock.h"

namespace varnex::platform::posix {

int PollOnce(int fd, short events, uint32_t timeoutMs, short* revents) {
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    pollfd entry{fd, events, 0};
    uint32_t left = timeoutMs;
    for (;;) {
        int timeout = left > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
        entry.revents = 0;
        int rc = poll(&entry, 1, timeout);
        if (rc >= 0 || errno != EINTR) {
            *revents = entry.revents;
            return rc;
        }
        const uint64_t now = MonotonicMs();
        left = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
    }
}

bool LineGoneError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE;
}

}  // namespace varnex::platform::posix
