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
#include <mutex>
#include <thread>

#include "service/ListenAddress.h"
#include "service/upsd/ClientLoop.h"
#include "service/upsd/LoginBook.h"
#include "service/upsd/LoginThrottle.h"
#include "service/upsd/MappingCache.h"
#include "service/upsd/Session.h"
#include "service/upsd/UnitViews.h"

namespace varnex::upsd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The system's buffer of a client's answers is kept small, so that answers a
// client does not take wait where the listener sees them.
constexpr int kSendBuffer = 16 * 1024;
// Descriptors left for the rest of the process (lines, MQTT, HTTP clients)
// and the listener's own (its socket, wake-up pipe and spare, and each
// client thread's wake-up).
constexpr std::size_t kDescriptorReserve = 32;
constexpr std::size_t kListenerDescriptors = 4;
// The client threads when the options leave it to the processors.
constexpr std::size_t kMostThreads = 4;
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

// Closing sends a reset: the refused client sees the disconnection at once.
void CloseAbruptly(int fd) {
    const linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

std::size_t ThreadsFor(std::size_t asked) {
    if (asked > 0) return asked;
    const std::size_t processors = std::thread::hardware_concurrency();
    return std::min(kMostThreads, std::max<std::size_t>(1, processors));
}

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
    State(const ListenerOptions& options, const UpsSource& source, std::size_t threads,
          std::atomic<std::size_t>* connected)
        : log(Serialised(options.log)),
          catalog(options.tableFolder, options.isUpsType, log),
          views(source, catalog),
          users(options.users),
          throttle(options.loginDelayMs, options.loginDelayMaxMs) {
        const SessionContext context{&source,   &catalog, &users, &book, options.version,
                                     &throttle, log,      &views, &logins};
        const LoopBounds bounds{options.maxLineLength, options.idleTimeoutMs, options.requestTimeoutMs,
                                options.maxPendingOutput};
        for (std::size_t k = 0; k < threads; ++k) loops.push_back(std::make_unique<ClientLoop>(bounds, context, connected));
    }
    // The owner's sink, called by one thread at a time.
    static LogSink Serialised(const LogSink& sink) {
        if (!sink) return sink;
        auto lock = std::make_shared<std::mutex>();
        return [sink, lock](Severity severity, const std::string& text) {
            std::lock_guard<std::mutex> hold(*lock);
            sink(severity, text);
        };
    }
    // The client thread with the fewest clients.
    ClientLoop& Quietest() {
        ClientLoop* best = loops.front().get();
        for (const auto& loop : loops)
            if (loop->Clients() < best->Clients()) best = loop.get();
        return *best;
    }
    LogSink log;
    MappingCache catalog;
    UnitViews views;
    Users users;
    LoginBook book;
    LoginThrottle throttle;
    std::mutex logins;
    // Declared last: they stop, and their sessions go, before what the sessions use.
    std::vector<std::unique_ptr<ClientLoop>> loops;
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
    const LogSink& sink = m_state ? m_state->log : m_options.log;
    if (sink) sink(severity, text);
}

bool Listener::Start(std::string* why) {
    if (m_thread.joinable()) return true;
    service::ListenAddress address;
    if (!service::ParseListenAddress(m_options.listen, kDefaultPort, &address, why)) return false;
    const std::string& host = address.host;
    const int port = address.port;

    // Every client costs a descriptor: see that the process may open them.
    m_clientLimit = m_options.maxClients;
    m_threads = std::max<std::size_t>(1, std::min(ThreadsFor(m_options.threads), m_clientLimit));
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::size_t allowed = static_cast<std::size_t>(limit.rlim_cur);
        const std::size_t taken = OpenDescriptors() + kDescriptorReserve + kListenerDescriptors + m_threads;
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
    m_threads = std::max<std::size_t>(1, std::min(m_threads, m_clientLimit));
    m_state = std::make_unique<State>(m_options, m_source, m_threads, &m_clients);
    for (const auto& loop : m_state->loops) {
        if (!loop->Start(why)) {
            m_state.reset();
            for (int* fd : {&m_listenFd, &m_wake[0], &m_wake[1]}) {
                close(*fd);
                *fd = -1;
            }
            return false;
        }
    }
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
        for (const auto& loop : m_state->loops) loop->Stop();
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
    while (true) {
        const Clock::time_point now = Clock::now();
        const bool accepting = now >= s.acceptRestUntil;
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {accepting ? m_listenFd : -1, POLLIN, 0}};
        int timeout = -1;
        if (!accepting) {
            const auto wait = std::chrono::duration_cast<milliseconds>(s.acceptRestUntil - now).count();
            timeout = static_cast<int>(wait < 0 ? 0 : wait + 1);
        }
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;  // told to stop
        if (fds[1].revents & POLLIN) AcceptAll();
    }
}

void Listener::AcceptAll() {
    State& s = *m_state;
    const Clock::time_point now = Clock::now();
    const auto warn = [this](const std::string& text) { Tell(Severity::kWarning, text); };
    // Every connection queued is taken now, not one a wake-up: a crowd that
    // connects at once is served at once. (At most a backlog's worth: those
    // that come in meanwhile wait for the next wake-up.)
    const int backlog = Backlog(m_clientLimit);
    for (int taken = 0; taken < backlog; ++taken) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (m_clients.load() >= m_clientLimit) {
                s.full.Say(now, "a connection from " + PeerAddress(peer) + " was closed: " +
                                    std::to_string(m_clientLimit) + " clients are connected, the most served",
                           warn);
                close(fd);
            } else {
                setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
                // Answers are single short lines: each goes out at once, not after the last one's ACK.
                const int noDelay = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
                ++m_clients;
                s.Quietest().Adopt(fd, s.nextId++, PeerAddress(peer));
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
                return;
            }
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;  // none left
        }
        // else a connection that failed before it was taken (reset, aborted): on to the next
    }
}

}  // namespace varnex::upsd
