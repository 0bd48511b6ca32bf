// The socket handle over Winsock: a Windows host reaches a serial device
// server by the port map, with no COM redirector in between. The sockets are
// non-blocking; every wait is a select() with the time left, so that no call
// blocks beyond its deadline.
#include "platform/SocketHandle.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
// clang-format on

#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Fatal.h"

namespace varnex::platform {
namespace {

// How long a write waits for room in the send queue before it gives up.
constexpr uint32_t kWriteStallMs = 1000;
// A session that stops answering is found by keepalive probes: the first
// after this long idle, then one every few seconds.
constexpr ULONG kKeepIdleMs = 10000;
constexpr ULONG kKeepIntervalMs = 3000;
// Bytes written and never acknowledged fail the connection after this long.
constexpr DWORD kUnackedLimitS = 20;

// Winsock is started once per process, at the first connection; the
// library never stops it (a host may unload the DLL under its loader lock,
// where WSACleanup must not be called).
BOOL CALLBACK StartWinsock(PINIT_ONCE, PVOID result, PVOID*) {
    WSADATA data;
    *static_cast<int*>(result) = WSAStartup(MAKEWORD(2, 2), &data);
    return TRUE;
}

// 0 once Winsock is up, or the error WSAStartup gave.
int WinsockStarted() {
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    static int result = WSANOTINITIALISED;
    if (!InitOnceExecuteOnce(&once, StartWinsock, &result, nullptr)) return WSANOTINITIALISED;
    return result;
}

SOCKET AsSocket(intptr_t handle) { return static_cast<SOCKET>(handle); }

// The system's words for a Winsock error, on one line.
std::string ErrorText(int error) {
    char text[160];
    SystemErrorText(static_cast<uint32_t>(error), text, sizeof text);
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                          text[length - 1] == '.'))
        --length;
    return std::string(text, length) + " (" + std::to_string(error) + ")";
}

enum Wanted { kReadable, kWritable, kConnectDone };

// Waits up to `timeoutMs` until the socket is readable (data, the end of the
// stream or a failure), writable (room in the send queue), or done with its
// connect (a failed one reports through the exception set). 1 when it is, 0
// when the time passed, -1 on an error of select itself. A connected socket
// leaves the exception set out: there it would report urgent data, which no
// read here takes away.
int WaitFor(SOCKET s, Wanted wanted, uint32_t timeoutMs) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval limit;
    limit.tv_sec = static_cast<long>(timeoutMs / 1000);
    limit.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
    int rc;
    if (wanted == kReadable)
        rc = select(0, &ready, nullptr, nullptr, &limit);
    else if (wanted == kWritable)
        rc = select(0, nullptr, &ready, nullptr, &limit);
    else
        rc = select(0, nullptr, &ready, &failed, &limit);
    if (rc == SOCKET_ERROR) return -1;
    return rc > 0 ? 1 : 0;
}

// What one byte's peek says: 1 bytes are there, 0 none yet, -1 the peer
// closed or the connection failed.
int Peek(SOCKET s) {
    char probe;
    int n = recv(s, &probe, 1, MSG_PEEK);
    if (n > 0) return 1;
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    return -1;
}

void SetOptions(SOCKET s) {
    // A server that sends with Nagle on holds a small segment back until the
    // last one is acknowledged; the system's delayed acknowledgement would
    // then stall an answer. Each segment is acknowledged at once (systems
    // without the setting keep their delay).
    DWORD everySegment = 1, returned = 0;
    WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &everySegment, sizeof everySegment, nullptr, 0, &returned, nullptr,
             nullptr);
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    tcp_keepalive keep{};
    keep.onoff = 1;
    keep.keepalivetime = kKeepIdleMs;
    keep.keepaliveinterval = kKeepIntervalMs;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &keep, sizeof keep, nullptr, 0, &returned, nullptr, nullptr);
#ifdef TCP_MAXRT
    DWORD unacked = kUnackedLimitS;
    setsockopt(s, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&unacked), sizeof unacked);
#else
    (void)kUnackedLimitS;
#endif
}

// One address: connected, or INVALID_SOCKET with *error set (WSAETIMEDOUT
// when the deadline passed).
SOCKET ConnectTo(const addrinfo& address, uint64_t deadline, int* error) {
    SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        *error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    // A program the host starts later does not inherit the connection.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        *error = WSAGetLastError();
        closesocket(s);
        return INVALID_SOCKET;
    }
    if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        const int started = WSAGetLastError();
        if (started != WSAEWOULDBLOCK) {
            *error = started;
            closesocket(s);
            return INVALID_SOCKET;
        }
        const uint64_t now = MonotonicMs();
        const int ready = now < deadline ? WaitFor(s, kConnectDone, static_cast<uint32_t>(deadline - now)) : 0;
        if (ready <= 0) {
            *error = ready == 0 ? WSAETIMEDOUT : WSAGetLastError();
            closesocket(s);
            return INVALID_SOCKET;
        }
        int failure = 0;
        int size = sizeof failure;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &size) != 0)
            failure = WSAGetLastError();
        if (failure != 0) {
            *error = failure;
            closesocket(s);
            return INVALID_SOCKET;
        }
    }
    SetOptions(s);
    return s;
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
    const int started = WinsockStarted();
    if (started != 0) {
        if (why) *why = "the system's sockets cannot be used: " + ErrorText(started);
        return false;
    }
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int looked = getaddrinfo(host, service, &hints, &found);
    if (looked != 0 || found == nullptr) {
        if (why) *why = std::string("cannot find host ") + host + " (" + ErrorText(looked) + ")";
        if (found != nullptr) freeaddrinfo(found);
        return false;
    }
    int error = 0;
    SOCKET s = INVALID_SOCKET;
    for (addrinfo* address = found; address != nullptr && s == INVALID_SOCKET; address = address->ai_next) {
        s = ConnectTo(*address, deadline, &error);
        if (error == WSAETIMEDOUT) break;
    }
    freeaddrinfo(found);
    if (s == INVALID_SOCKET) {
        if (why) {
            if (error == WSAETIMEDOUT)
                *why = "no answer from the server within " + std::to_string(timeoutMs) + " ms";
            else if (error == WSAECONNREFUSED)
                *why = "connection refused";
            else
                *why = "cannot connect: " + ErrorText(error);
        }
        return false;
    }
    m_handle = static_cast<intptr_t>(s);
    m_bBroken = false;
    return true;
}

int SocketHandle::Write(const void* data, int length) {
    if (!IsOpen() || m_bBroken || length < 0 || (data == nullptr && length > 0)) return -1;
    const SOCKET s = AsSocket(m_handle);
    const char* bytes = static_cast<const char*>(data);
    int written = 0;
    while (written < length) {
        const int n = send(s, bytes + written, length - written, 0);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
            if (WaitFor(s, kWritable, kWriteStallMs) > 0) continue;
            break;  // no room within the stall limit
        }
        m_bBroken = true;  // reset, aborted, or a connection the system gave up
        break;
    }
    return written == length ? written : -1;
}

bool SocketHandle::WaitInput(uint32_t timeoutMs) {
    if (!IsOpen() || m_bBroken) return false;
    const SOCKET s = AsSocket(m_handle);
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        const uint64_t now = MonotonicMs();
        const uint32_t left = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
        const int ready = WaitFor(s, kReadable, left);
        if (ready <= 0) return false;
        const int peeked = Peek(s);
        if (peeked > 0) return true;
        if (peeked < 0) {
            m_bBroken = true;  // the peer closed, or the connection failed
            return false;
        }
        if (left == 0) return false;
    }
}

int SocketHandle::ReadQueued(void* buffer, int length) {
    if (!IsOpen() || buffer == nullptr || length < 0) return -1;
    if (length == 0 || m_bBroken) return m_bBroken ? -1 : 0;
    const int n = recv(AsSocket(m_handle), static_cast<char*>(buffer), length, 0);
    if (n > 0) return n;
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    m_bBroken = true;
    return -1;
}

bool SocketHandle::CheckLine() {
    if (!IsOpen() || m_bBroken) return false;
    const SOCKET s = AsSocket(m_handle);
    // Readable without waiting: bytes, or the end of the stream.
    if (WaitFor(s, kReadable, 0) > 0 && Peek(s) < 0) m_bBroken = true;
    return !m_bBroken;
}

bool SocketHandle::Close() {
    if (!IsOpen()) return true;
    if (closesocket(AsSocket(m_handle)) != 0) return false;
    m_handle = kInvalid;
    m_bBroken = false;
    return true;
}

void SocketHandle::Discard() {
    if (!IsOpen()) return;
    closesocket(AsSocket(m_handle));
    m_handle = kInvalid;
    m_bBroken = false;
}

}  // namespace varnex::platform
