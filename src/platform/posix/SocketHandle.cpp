#include "platform/SocketHandle.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "Descriptor.h"

namespace varnex::platform {
namespace {

// How long a write waits for room in the send queue before it gives up.
constexpr int kWriteStallMs = 1000;
// A session that stops answering is found by keepalive probes: the first
// after this many idle seconds, then every few seconds, given up after a few.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 3;
constexpr int kKeepCount = 3;
// Bytes written and never acknowledged fail the connection after this long.
constexpr unsigned kUnackedLimitMs = 20000;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

#ifdef POLLRDHUP
constexpr short kPeerClosed = POLLRDHUP;
#else
constexpr short kPeerClosed = 0;
#endif

using posix::kGoneEvents;
using posix::PollOnce;

// A server that sends with Nagle on holds a small segment back until the
// last one is acknowledged; a delayed acknowledgement here would then stall
// an answer by up to 40 ms. Linux turns quick acknowledgements off again by
// itself, so they are asked for again after each read.
void AckAtOnce(int fd) {
#ifdef TCP_QUICKACK
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)fd;
#endif
}

// Results are ignored: an option the system refuses leaves the connection usable, only with
// default behaviour.
void SetOptions(int fd) {
    AckAtOnce(fd);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef TCP_KEEPIDLE
    int idle = kKeepIdleS, interval = kKeepIntervalS, count = kKeepCount;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
#ifdef TCP_USER_TIMEOUT
    unsigned unacked = kUnackedLimitMs;
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacked, sizeof unacked);
#endif
}

// One address: connected (fd >= 0), or -1 with *error set (ETIMEDOUT when the deadline passed).
int ConnectTo(const addrinfo& address, uint64_t deadline, int* error) {
    // Non-blocking mode lets connect return at once with EINPROGRESS, so the wait can be bounded
    // by the deadline. The socket stays in this mode, which is why Write has to handle a full send
    // queue.
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    int rc;
    do {
        rc = connect(fd, address.ai_addr, address.ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EINPROGRESS) {
        *error = errno;
        close(fd);
        return -1;
    }
    if (rc != 0) {
        uint64_t now = MonotonicMs();
        short revents = 0;
        // The deadline lies at most a 32-bit timeout ahead, so the difference fits the cast. With
        // no time left the poll is skipped and 0 stands for a time-out.
        int ready = now < deadline ? PollOnce(fd, POLLOUT, static_cast<uint32_t>(deadline - now), &revents) : 0;
        if (ready <= 0) {
            *error = ready == 0 ? ETIMEDOUT : errno;
            close(fd);
            return -1;
        }
        // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
        int failure = 0;
        socklen_t size = sizeof failure;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) failure = errno;
        if (failure != 0) {
            *error = failure;
            close(fd);
            return -1;
        }
    }
    SetOptions(fd);
    return fd;
}

}  // namespace

SocketHandle::~SocketHandle() {
    if (IsOpen()) Close();
}

bool SocketHandle::Available() { return true; }

bool SocketHandle::Connect(const char* host, uint16_t port, uint32_t timeoutMs, std::string* why) {
    if (IsOpen() || host == nullptr || port == 0) {
        if (why) *why = IsOpen() ? "already connected" : "no host or port";
        return false;
    }
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int looked = getaddrinfo(host, service, &hints, &found);
    if (looked != 0 || found == nullptr) {
        if (why) *why = std::string("cannot find host ") + host + " (" + gai_strerror(looked) + ")";
        return false;
    }
    int error = 0;
    int fd = -1;
    for (addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
        fd = ConnectTo(*address, deadline, &error);
        if (error == ETIMEDOUT) break;
    }
    freeaddrinfo(found);
    if (fd < 0) {
        if (why) {
            if (error == ETIMEDOUT)
                *why = "no answer from the server within " + std::to_string(timeoutMs) + " ms";
            else if (error == ECONNREFUSED)
                *why = "connection refused";
            else
                *why = std::string("cannot connect: ") + std::strerror(error);
        }
        return false;
    }
    Opened(fd);
    return true;
}

int SocketHandle::Write(const void* data, int length) {
    if (!IsOpen() || m_bBroken || length < 0 || (data == nullptr && length > 0)) return -1;
    const int fd = static_cast<int>(m_handle);
    const char* bytes = static_cast<const char*>(data);
    int written = 0;
    while (written < length) {
        ssize_t n = send(fd, bytes + written, static_cast<size_t>(length - written), kSendFlags);
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            short revents = 0;
            int rc = PollOnce(fd, POLLOUT, kWriteStallMs, &revents);
            if (MarkGoneIf(rc > 0 && (revents & kGoneEvents) != 0)) break;
            if (rc > 0 && (revents & POLLOUT) != 0) continue;
            break;
        }
        MarkGoneIf(true);  // reset, broken pipe, or a connection the system gave up
        break;
    }
    return written == length ? written : -1;
}

bool SocketHandle::WaitInput(uint32_t timeoutMs) {
    if (!IsOpen() || m_bBroken) return false;
    const int fd = static_cast<int>(m_handle);
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        uint64_t now = MonotonicMs();
        uint32_t left = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
        short revents = 0;
        int rc = PollOnce(fd, POLLIN | kPeerClosed, left, &revents);
        if (rc < 0) return false;
        if (rc == 0) return false;
        // Bytes, and the peer still there: nothing more to ask. Where the
        // system cannot tell a closed peer apart, a peek does.
        if (kPeerClosed != 0 && (revents & (kPeerClosed | kGoneEvents)) == 0 && (revents & POLLIN) != 0)
            return true;
        char probe;
        ssize_t n = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return true;
        // The peer closed, or the connection failed.
        if (MarkGoneIf(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)))
            return false;
        if (left == 0) return false;
    }
}

int SocketHandle::ReadQueued(void* buffer, int length) {
    if (!IsOpen() || buffer == nullptr || length < 0) return -1;
    if (length == 0 || m_bBroken) return m_bBroken ? -1 : 0;
    for (;;) {
        ssize_t n = recv(static_cast<int>(m_handle), buffer, static_cast<size_t>(length), MSG_DONTWAIT);
        if (n > 0) {
            AckAtOnce(static_cast<int>(m_handle));
            return static_cast<int>(n);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        MarkGoneIf(true);
        return -1;
    }
}

bool SocketHandle::CheckLine() {
    if (!IsOpen() || m_bBroken) return false;
    const int fd = static_cast<int>(m_handle);
    short revents = 0;
    int rc = PollOnce(fd, POLLIN | kPeerClosed, 0, &revents);
    MarkGoneIf(rc > 0 && (revents & (kGoneEvents | kPeerClosed)) != 0);
    if (rc > 0 && !m_bBroken && (revents & POLLIN) != 0) {
        // Readable: bytes, or the end of the stream.
        char probe;
        ssize_t n = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        MarkGoneIf(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR));
    }
    return !m_bBroken;
}

bool SocketHandle::Close() {
    if (!IsOpen()) return true;
    if (close(static_cast<int>(m_handle)) != 0 && errno != EINTR) return false;
    Forget();
    return true;
}

void SocketHandle::Discard() {
    if (!IsOpen()) return;
    // Linux frees the descriptor even when close() reports an error.
    close(static_cast<int>(m_handle));
    Forget();
}

}  // namespace varnex::platform
