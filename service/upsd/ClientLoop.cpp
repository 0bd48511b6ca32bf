#include "service/upsd/ClientLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>

namespace varnex::upsd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kReadChunk = 4096;
// A client's turn in one pass of the loop: this many lines at most, and no
// further line once its answers of the turn reach the byte budget.
constexpr std::size_t kLinesPerTurn = 16;
constexpr std::size_t kAnswerBytesPerTurn = 64 * 1024;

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

}  // namespace

ClientLoop::ClientLoop(LoopBounds bounds, const SessionContext& context, std::atomic<std::size_t>* connected)
    : m_bounds(bounds), m_context(context), m_connected(connected) {}

ClientLoop::~ClientLoop() { Stop(); }

bool ClientLoop::Start(std::string* why) {
    if (m_thread.joinable()) return true;
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        *why = std::string("cannot make the listener's wake-up descriptor: ") + std::strerror(errno);
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void ClientLoop::Wake() {
    const uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0) {
        // the counter is never full: the thread drains it on every wake-up
    }
}

void ClientLoop::Stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        Wake();
        m_thread.join();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Arrival& a : m_arrivals) {
        close(a.fd);
        --m_count;
        --*m_connected;
    }
    m_arrivals.clear();
    if (m_wake >= 0) close(m_wake);
    m_wake = -1;
}

void ClientLoop::Adopt(int fd, int id, std::string peer) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_arrivals.push_back({fd, id, std::move(peer)});
        ++m_count;
    }
    Wake();
}

void ClientLoop::Run() {
    const auto idle = milliseconds(m_bounds.idleTimeoutMs);
    const auto requestBound = milliseconds(m_bounds.requestTimeoutMs);
    const std::size_t maxPending = m_bounds.maxPendingOutput;
    std::list<Client> clients;
    std::vector<pollfd> fds;
    std::vector<Client*> polled;
    std::vector<Arrival> arrived;
    const auto gone = [this] {
        --m_count;
        --*m_connected;
    };
    while (!m_stop) {
        Clock::time_point now = Clock::now();
        fds.clear();
        polled.clear();
        fds.push_back({m_wake, POLLIN, 0});
        Clock::time_point next = now + idle;
        bool linesWaiting = false;
        for (Client& c : clients) {
            short events = 0;
            // Read on while no whole line waits for its turn, and a little past that.
            if (!c.done && c.out.size() < maxPending && (c.in.size() < kReadChunk || !c.HasLine())) events |= POLLIN;
            if (c.Held(now)) {
                next = std::min(next, c.holdUntil);
            } else {
                if (!c.out.empty()) events |= POLLOUT;
                if (!c.done && c.HasLine() && c.out.size() < maxPending) linesWaiting = true;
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
        if (m_stop) break;
        now = Clock::now();
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            if (read(m_wake, &count, sizeof count) < 0) {
                // nothing to drain: another pass took it
            }
            std::lock_guard<std::mutex> hold(m_lock);
            arrived.swap(m_arrivals);
        }
        for (std::size_t k = 0; k < polled.size(); ++k) {
            Client& c = *polled[k];
            const short revents = fds[k + 1].revents;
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
            // Its turn of lines, as long as it takes its answers. The lines
            // answered are cut from `in` at once when the turn ends.
            std::size_t lines = 0, answered = 0, start = 0, end;
            std::string line;
            while (!c.done && !c.Held(now) && lines < kLinesPerTurn && answered < kAnswerBytesPerTurn &&
                   c.out.size() < maxPending && (end = c.in.find('\n', start)) != std::string::npos) {
                line.assign(c.in, start, end - start);
                start = end + 1;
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
                if (line.size() > m_bounds.maxLineLength) {
                    c.out += ErrorLine("INVALID-ARGUMENT");
                    continue;
                }
                c.out += c.session.Answer(line);
                answered += c.out.size() - before;
                if (c.session.Closing()) c.done = true;
                const milliseconds hold = c.session.TakeHold();
                if (hold.count() > 0) c.holdUntil = now + hold;
            }
            if (start > 0) c.in.erase(0, start);
            if (!c.discarding && !c.HasLine() && c.in.size() > m_bounds.maxLineLength) {
                c.out += ErrorLine("INVALID-ARGUMENT");
                c.in.clear();
                c.discarding = true;
            } else if (c.discarding) {
                c.in.clear();
            }
            // Every answer of the turn in one write.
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
        for (auto it = clients.begin(); it != clients.end();) {
            const bool idleTooLong = it->IdleSince() + idle <= now;
            const bool lineTooSlow = it->InLine() && it->lineSince + requestBound <= now;
            if (it->done && it->out.empty()) {
                it = clients.erase(it);
                gone();
            } else if (idleTooLong || lineTooSlow) {
                CloseAbruptly(it->fd);
                it = clients.erase(it);
                gone();
            } else {
                ++it;
            }
        }
        for (Arrival& a : arrived) clients.emplace_back(a.fd, a.id, a.peer, m_context, now);
        arrived.clear();
    }
    for (std::size_t k = 0; k < clients.size(); ++k) gone();
    clients.clear();
    for (const Arrival& a : arrived) {
        close(a.fd);
        gone();
    }
}

}  // namespace varnex::upsd
