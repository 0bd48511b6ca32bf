#include "service/upsd/Listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>

#include "service/upsd/ListenAddress.h"
#include "service/upsd/LoginBook.h"
#include "service/upsd/Session.h"
#include "service/upsd/UnitCatalog.h"

namespace varnex::upsd {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 4096;

bool NonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string PeerAddress(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (peer.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
    return text;
}

struct Client {
    Client(int socket, int id, const std::string& peer, const SessionContext& context)
        : fd(socket), session(id, peer, context), lastHeard(Clock::now()) {}
    ~Client() { close(fd); }
    int fd;
    Session session;
    std::string in;
    std::string out;
    bool discarding = false;  // inside a line that was too long, until its end
    bool done = false;        // close once `out` is written
    Clock::time_point lastHeard;  // the last bytes read from or written to it
};

}  // namespace

struct Listener::State {
    explicit State(const ListenerOptions& options) : catalog(options.tableFolder), users(options.users) {}
    UnitCatalog catalog;
    Users users;
    LoginBook book;
    std::list<Client> clients;
    int nextId = 1;
};

Listener::Listener(const UpsSource& source, ListenerOptions options)
    : m_source(source), m_options(std::move(options)) {}

Listener::~Listener() { Stop(); }

bool Listener::Start(std::string* why) {
    if (m_thread.joinable()) return true;
    std::string host;
    int port = 0;
    if (!ParseListenAddress(m_options.listen, &host, &port, why)) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        *why = "listen address " + m_options.listen + ": " + gai_strerror(rc);
        return false;
    }
    std::string failure = "no address";
    for (addrinfo* a = found; a != nullptr && m_listenFd < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 16) == 0 && NonBlocking(fd)) {
            m_listenFd = fd;
        } else {
            failure = std::strerror(errno);
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (m_listenFd < 0) {
        *why = "cannot listen on " + m_options.listen + ": " + failure;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *why = std::string("cannot make the listener's wake-up pipe: ") + std::strerror(errno);
        close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_state = std::make_unique<State>(m_options);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void Listener::Stop() {
    if (m_thread.joinable()) {
        const char byte = 0;
        if (write(m_wake[1], &byte, 1) < 0) {
            // the pipe is never full: the thread drains it on every wake-up
        }
        m_thread.join();
    }
    if (m_state) m_state->clients.clear();
    m_state.reset();
    m_clients = 0;
    for (int* fd : {&m_listenFd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void Listener::Run() {
    State& s = *m_state;
    const SessionContext context{&m_source, &s.catalog, &s.users, &s.book, m_options.version};
    const auto idle = std::chrono::milliseconds(m_options.idleTimeoutMs);
    std::vector<pollfd> fds;
    std::vector<Client*> polled;
    while (true) {
        fds.clear();
        polled.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        Clock::time_point next = Clock::now() + idle;
        for (Client& c : s.clients) {
            short events = 0;
            if (!c.done && c.out.size() < m_options.maxPendingOutput) events |= POLLIN;
            if (!c.out.empty()) events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
            polled.push_back(&c);
            if (c.lastHeard + idle < next) next = c.lastHeard + idle;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(wait < 0 ? 0 : wait + 1));
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;  // told to stop
        if (fds[1].revents & POLLIN) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                if (s.clients.size() >= m_options.maxClients)
                    close(fd);
                else
                    s.clients.emplace_back(fd, s.nextId++, PeerAddress(peer), context);
            }
        }
        const Clock::time_point now = Clock::now();
        for (std::size_t k = 0; k < polled.size(); ++k) {
            Client& c = *polled[k];
            const short revents = fds[k + 2].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[kReadChunk];
                const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    c.done = true;
                    c.out.clear();
                } else if (got > 0) {
                    c.in.append(buffer, static_cast<std::size_t>(got));
                    c.lastHeard = now;
                }
            }
            // Lines, as long as the client takes its answers.
            std::size_t end;
            while (!c.done && c.out.size() < m_options.maxPendingOutput && (end = c.in.find('\n')) != std::string::npos) {
                std::string line = c.in.substr(0, end);
                c.in.erase(0, end + 1);
                if (c.discarding) {
                    c.discarding = false;
                    continue;
                }
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.size() > m_options.maxLineLength) {
                    c.out += ErrorLine("INVALID-ARGUMENT");
                    continue;
                }
                c.out += c.session.Answer(line);
                if (c.session.Closing()) c.done = true;
            }
            if (!c.discarding && c.in.find('\n') == std::string::npos && c.in.size() > m_options.maxLineLength) {
                c.out += ErrorLine("INVALID-ARGUMENT");
                c.in.clear();
                c.discarding = true;
            } else if (c.discarding) {
                c.in.clear();
            }
            if (!c.out.empty()) {
                const ssize_t sent = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (sent > 0) {
                    c.out.erase(0, static_cast<std::size_t>(sent));
                    c.lastHeard = now;
                } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                    c.done = true;
                    c.out.clear();
                }
            }
        }
        for (auto it = s.clients.begin(); it != s.clients.end();) {
            const bool idleTooLong = it->lastHeard + idle <= now;
            if ((it->done && it->out.empty()) || idleTooLong)
                it = s.clients.erase(it);
            else
                ++it;
        }
        m_clients = s.clients.size();
    }
}

}  // namespace varnex::upsd
