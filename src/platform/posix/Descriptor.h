// What the POSIX serial and socket handles share about a descriptor: the
// wait on it and what its poll events and errors say of a line that is gone.
#pragma once
#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/Clock.h"

namespace varnex::platform::posix {

// Events a descriptor reports, whatever was asked, when its line is gone.
constexpr short kGoneEvents = POLLHUP | POLLERR | POLLNVAL;

// One poll of `fd` for `events`, up to `timeoutMs` (a signal does not cut the
// wait short). The count of ready descriptors (0 or 1) with *revents, or -1.
inline int PollOnce(int fd, short events, uint32_t timeoutMs, short* revents) {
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

// The errors of a serial line that is gone: an adapter unplugged (EIO, ENXIO,
// ENODEV), a terminal whose other side hung up (EIO), a descriptor that is no
// longer valid (EBADF), a pipe without reader (EPIPE).
inline bool LineGoneError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE;
}

}  // namespace varnex::platform::posix
