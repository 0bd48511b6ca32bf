/*
 * Opens loopback TCP connections and exchanges newline-ended lines over them. ConnectLoopback
 * makes the socket, and the client owns it until its destructor closes it. Received bytes gather
 * in m_buffer and ReadLine hands them out a line at a time, so lines that arrive together are
 * served by later calls without touching the socket. WaitClosed discards lines through ReadLine
 * until that reports the end.
 */
#include "support/LineClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace varnex::test {
namespace {

constexpr auto kSafetyLimit = std::chrono::seconds(60);

}  // namespace

int ConnectLoopback(int port, const ConnectOptions& options) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (options.nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    const int on = 1;
    if (options.noDelay) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Must come before connect, since TCP settles its window scale in the handshake from the
    // buffer size.
    if (options.receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        !(options.nonBlocking && errno == EINPROGRESS)) {
        // close may overwrite errno, which tells the caller why the connect failed.
        const int why = errno;
        close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

LineClient::LineClient(int port, const ConnectOptions& options) : m_fd(ConnectLoopback(port, options)) {}

LineClient::~LineClient() {
    if (m_fd >= 0) close(m_fd);
}

bool LineClient::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A send may take only part of the bytes; MSG_NOSIGNAL makes a broken connection an error
        // return instead of a SIGPIPE.
        const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string LineClient::ReadLine(bool* closed) {
    if (closed) *closed = m_fd < 0;
    if (m_fd < 0) return "";
    const auto limit = std::chrono::steady_clock::now() + kSafetyLimit;
    while (m_buffer.find('\n') == std::string::npos) {
        pollfd p{m_fd, POLLIN, 0};
        // Waking every second lets the limit be checked while the server is silent; giving up here
        // leaves *closed false, so WaitClosed can tell it from a close.
        if (poll(&p, 1, 1000) < 0 || std::chrono::steady_clock::now() > limit) return "";
        if (p.revents == 0) continue;
        char chunk[4096];
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            return "";
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
    // With "a\nb\n" buffered, this call returns "a" and keeps "b\n" for the next.
    const size_t end = m_buffer.find('\n');
    std::string line = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 1);
    return line;
}

bool LineClient::WaitClosed() {
    while (true) {
        bool closed = false;
        const std::string line = ReadLine(&closed);
        if (closed) return true;
        if (line.empty()) return false;  // the safety limit passed (the protocol sends no empty lines)
    }
}

}  // namespace varnex::test
