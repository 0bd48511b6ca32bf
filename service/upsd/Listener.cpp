#include "service/upsd/Listener.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>

#include "service/ListenAddress.h"
#include "service/upsd/LoginBook.h"
#include "service/upsd/LoginThrottle.h"
#include "service/upsd/MappingCache.h"
#include "service/upsd/Session.h"
#include "service/upsd/UnitViews.h"

namespace varnex::upsd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kReadChunk = 4096;
// A client's turn in one pass of the loop: this many lines at most, and no
// further line once its answers of the turn reach the byte budget.
constexpr std::size_t kLinesPerTurn = 16;
constexpr std::size_t kAnswerBytesPerTurn = 64 * 1024;
// The system's buffer of a client's answers is kept small, so that answers a
// client does not take wait where the listener sees them.
constexpr int kSendBuffer = 16 * 1024;
// Descriptors left for the rest of the process (lines, MQTT, HTTP clients)
// and the listener's own (its socket, wake-up pipe and spare).
constexpr std::size_t kDescriptorReserve = 32;
constexpr std::size_t kListenerDescriptors = 4;
// When a connection cannot be taken for want of descriptors and the spare is
// gone too, the listening socket rests this long.
constexpr milliseconds kAcceptRest(250);
// A repeated warning (connections refused) is logged at most this often.
constexpr auto kWarnEvery = std::chrono::seconds(60);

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

// The descriptors this process has open now.
std::size_t OpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    std::size_t count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count > 0 ? count - 1 : 0;  // not the one reading the folder
}

// The connections the system queues for the listener: as many as it serves,
// so that a crowd connecting at once is queued, not left to retry its
// handshake a second later.
// (The system caps it at its own limit.)
int Backlog(std::size_t clientLimit) {
    constexpr std::size_t kLeast = 16;
    constexpr std::size_t kMost = 65535;
    return static_cast<int>(std::min(std::max(clientLimit, kLeast), kMost));
}

int OpenSpare() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

// Closing sends a reset rather than queueing an end behind answers the
// client never took: it sees the disconnection at once.
void CloseAbruptly(int fd) {
    const linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

struct Client {
    Client(int socket, int id, const std::string& peer, const SessionContext& context, Clock::time_point now)
        : fd(socket), session(id, peer, context), lastActive(now), lineSince(now) {}
    ~Client() { close(fd); }
    int fd;
    Session session;
    std::string in;
    std::string out;
    bool discarding = false;  // inside a line that was too long, until its end
    bool done = false;        // close once `out` is written
    // The last request read while no answer waited for the client, or the
    // last answer bytes it took.
    Clock::time_point lastActive;
    Clock::time_point lineSince;  // when the line in hand began to arrive
    Clock::time_point holdUntil;  // a failed login's delay: no answer, no line before

    bool Held(Clock::time_point now) const { return now < holdUntil; }
    bool HasLine() const { return in.find('\n') != std::string::npos; }
    // A line has begun and not ended.
    bool InLine() const { return discarding || (!in.empty() && !HasLine()); }
    Clock::time_point IdleSince() const { return std::max(lastActive, holdUntil); }
};

// A warning that may come often: logged once, then at most every kWarnEvery
// with the count of those left out.
struct RareWarning {
    Clock::time_point last;
    bool ever = false;
    int unsaid = 0;
    template <typename Tell>
    void Say(Clock::time_point now, const std::string& text, Tell tell) {
        if (ever && now - last < kWarnEvery) {
            ++unsaid;
            return;
        }
        tell(unsaid > 0 ? text + " (" + std::to_string(unsaid) + " more since the last such message)" : text);
        ever = true;
        last = now;
        unsaid = 0;
    }
};

}  // namespace

struct Listener::State {
    State(const ListenerOptions& options, const UpsSource& source)
        : catalog(options.tableFolder, options.isUpsType, options.log),
          views(source, catalog),
          users(options.users),
          throttle(options.loginDelayMs, options.loginDelayMaxMs) {}
    MappingCache catalog;
    UnitViews views;
    Users users;
    LoginBook book;
    LoginThrottle throttle;
    std::list<Client> clients;
    int nextId = 1;
    int spare = -1;  // a descriptor given up to take a connection when none is left
    Clock::time_point acceptRestUntil;
    RareWarning full;
    RareWarning noDescriptor;
};

Listener::Listener(const UpsSource& source, ListenerOptions options)
    : m_source(source), m_options(std::move(options)) {}

Listener::~Listener() { Stop(); }

void Listener::Tell(Severity severity, const std::string& text) const {
    if (m_options.log) m_options.log(severity, text);
}

bool Listener::Start(std::string* why) {
    if (m_thread.joinable()) return true;
    service::ListenAddress address;
    if (!service::ParseListenAddress(m_options.listen, kDefaultPort, &address, why)) return false;
    const std::string& host = address.host;
    const int port = address.port;

    // Every client costs a descriptor: see that the process may open them.
    m_clientLimit = m_options.maxClients;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::size_t allowed = static_cast<std::size_t>(limit.rlim_cur);
        const std::size_t taken = OpenDescriptors() + kDescriptorReserve + kListenerDescriptors;
        const std::size_t room = allowed > taken ? allowed - taken : 0;
        const std::string counts = "the process may open " + std::to_string(allowed) + " descriptors, has " +
                                   std::to_string(OpenDescriptors()) + " open and keeps " +
                                   std::to_string(kDescriptorReserve) + " for its lines and other outputs";
        if (room == 0) {
            *why = "no descriptor is left for a client: " + counts + " (raise the limit, LimitNOFILE= under systemd)";
            return false;
        }
        if (room < m_clientLimit) {
            m_clientLimit = room;
            Tell(Severity::kWarning, "max_clients " + std::to_string(m_options.maxClients) + " is more than the " +
                                         std::to_string(room) + " clients there are descriptors for: " + counts +
                                         "; serving at most " + std::to_string(room) +
                                         " (raise the limit, LimitNOFILE= under systemd)");
        }
    }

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
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, Backlog(m_clientLimit)) == 0 && NonBlocking(fd)) {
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
    m_state = std::make_unique<State>(m_options, m_source);
    m_state->spare = OpenSpare();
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
    if (m_state) {
        m_state->clients.clear();
        if (m_state->spare >= 0) close(m_state->spare);
    }
    m_state.reset();
    m_clients = 0;
    for (int* fd : {&m_listenFd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void Listener::Run() {
    State& s = *m_state;
    const SessionContext context{&m_source,  &s.catalog,    &s.users, &s.book, m_options.version,
                                 &s.throttle, m_options.log, &s.views};
    const auto idle = milliseconds(m_options.idleTimeoutMs);
    const auto requestBound = milliseconds(m_options.requestTimeoutMs);
    const auto warn = [this](const std::string& text) { Tell(Severity::kWarning, text); };
    const int backlog = Backlog(m_clientLimit);
    std::vector<pollfd> fds;
    std::vector<Client*> polled;
    while (true) {
        Clock::time_point now = Clock::now();
        fds.clear();
        polled.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        const bool accepting = now >= s.acceptRestUntil;
        fds.push_back({accepting ? m_listenFd : -1, POLLIN, 0});
        Clock::time_point next = now + idle;
        if (!accepting) next = std::min(next, s.acceptRestUntil);
        bool linesWaiting = false;
        for (Client& c : s.clients) {
            short events = 0;
            // Read on while no whole line waits for its turn, and a little past that.
            if (!c.done && c.out.size() < m_options.maxPendingOutput && (c.in.size() < kReadChunk || !c.HasLine()))
                events |= POLLIN;
            if (c.Held(now)) {
                next = std::min(next, c.holdUntil);
            } else {
                if (!c.out.empty()) events |= POLLOUT;
                if (!c.done && c.HasLine() && c.out.size() < m_options.maxPendingOutput) linesWaiting = true;
            }
            fds.push_back({c.fd, events, 0});
            polled.push_back(&c);
            next = std::min(next, c.IdleSince() + idle);
            if (c.InLine()) next = std::min(next, c.lineSince + requestBound);
        }
        const auto wait = std::chrono::duration_cast<milliseconds>(next - now).count();
        const int timeout = linesWaiting ? 0 : static_cast<int>(wait < 0 ? 0 : wait + 1);
        const int ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;  // told to stop
        now = Clock::now();
        // Every connection queued is taken in this pass, not one a pass: a
        // crowd that connects at once is served at once. (At most a backlog's
        // worth: those that come in meanwhile wait for the next pass.)
        for (int taken = 0; (fds[1].revents & POLLIN) && taken < backlog; ++taken) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                if (s.clients.size() >= m_clientLimit) {
                    s.full.Say(now, "a connection from " + PeerAddress(peer) + " was closed: " +
                                        std::to_string(m_clientLimit) + " clients are connected, the most served",
                               warn);
                    close(fd);
                } else {
                    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
                    // Answers are single short lines: each goes out at once, not after the last one's ACK.
                    const int noDelay = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
                    s.clients.emplace_back(fd, s.nextId++, PeerAddress(peer), context, now);
                }
            } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and the socket readable: give up the
                // spare to take it and close it, or rest, rather than wake for it
                // again and again.
                const std::string reason = std::strerror(errno);
                bool dropped = false;
                if (s.spare >= 0) {
                    close(s.spare);
                    const int refused = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (refused >= 0) {
                        CloseAbruptly(refused);
                        close(refused);
                        dropped = true;
                    }
                    s.spare = OpenSpare();
                }
                s.noDescriptor.Say(now, "a connection could not be taken and was closed: " + reason, warn);
                if (!dropped || s.spare < 0) {
                    s.acceptRestUntil = now + kAcceptRest;
                    break;
                }
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;  // none left
            }
            // else a connection that failed before it was taken (reset, aborted): on to the next
        }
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
                    if (!c.InLine() && !c.HasLine()) c.lineSince = now;  // a new line begins
                    c.in.append(buffer, static_cast<std::size_t>(got));
                }
            }
            // Its turn of lines, as long as it takes its answers.
            std::size_t lines = 0, answered = 0, end;
            while (!c.done && !c.Held(now) && lines < kLinesPerTurn && answered < kAnswerBytesPerTurn &&
                   c.out.size() < m_options.maxPendingOutput && (end = c.in.find('\n')) != std::string::npos) {
                std::string line = c.in.substr(0, end);
                c.in.erase(0, end + 1);
                c.lineSince = now;  // what is left of `in` is the next line's start
                ++lines;
                if (c.discarding) {
                    c.discarding = false;
                    continue;
                }
                // A request counts as the client being there only when it has
                // taken the answers before it.
                if (c.out.empty()) c.lastActive = now;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const std::size_t before = c.out.size();
                if (line.size() > m_options.maxLineLength) {
                    c.out += ErrorLine("INVALID-ARGUMENT");
                    continue;
                }
                c.out += c.session.Answer(line);
                answered += c.out.size() - before;
                if (c.session.Closing()) c.done = true;
                const milliseconds hold = c.session.TakeHold();
                if (hold.count() > 0) c.holdUntil = now + hold;
            }
            if (!c.discarding && !c.HasLine() && c.in.size() > m_options.maxLineLength) {
                c.out += ErrorLine("INVALID-ARGUMENT");
                c.in.clear();
                c.discarding = true;
            } else if (c.discarding) {
                c.in.clear();
            }
            if (!c.out.empty() && !c.Held(now)) {
                const ssize_t sent = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (sent > 0) {
                    c.out.erase(0, static_cast<std::size_t>(sent));
                    c.lastActive = now;
                } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                    c.done = true;
                    c.out.clear();
                }
            }
        }
        for (auto it = s.clients.begin(); it != s.clients.end();) {
            const bool idleTooLong = it->IdleSince() + idle <= now;
            const bool lineTooSlow = it->InLine() && it->lineSince + requestBound <= now;
            if (it->done && it->out.empty()) {
                it = s.clients.erase(it);
            } else if (idleTooLong || lineTooSlow) {
                CloseAbruptly(it->fd);
                it = s.clients.erase(it);
            } else {
                ++it;
            }
        }
        m_clients = s.clients.size();
    }
}

}  // namespace varnex::upsd
