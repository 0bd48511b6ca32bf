// What the POSIX serial and socket handles share about a descriptor: the
// wait on it and what its poll events and errors say of a line that is gone.
#pragma once
#include <poll.h>

#include <cstdint>

namespace varnex::platform::posix {

// Events a descriptor reports, whatever was asked, when its line is gone.
constexpr short kGoneEvents = POLLHUP | POLLERR | POLLNVAL;

// One poll of `fd` for `events`, up to `timeoutMs` (a signal does not cut the
// wait short). The count of ready descriptors (0 or 1) with *revents, or -1.
int PollOnce(int fd, short events, uint32_t timeoutMs, short* revents);

// The errors of a serial line that is gone: an adapter unplugged (EIO, ENXIO,
// ENODEV), a terminal whose other side hung up (EIO), a descriptor that is no
// longer valid (EBADF), a pipe without reader (EPIPE).
bool LineGoneError(int error);

}  // namespace varnex::platform::posix
