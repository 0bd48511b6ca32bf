#include "service/metrics/BoundedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace varnex::service {
namespace {

using Clock = std::chrono::steady_clock;

// Set while a connection's task runs only to close it.
thread_local bool t_refusing = false;

std::chrono::milliseconds Budget(time_t sec, time_t usec) {
    return std::chrono::milliseconds(static_cast<long long>(sec) * 1000 + static_cast<long long>(usec) / 1000);
}

// Waits until `fd` is ready for `events` or `until` passed; false then, or on
// an error or hang-up without the event.
bool WaitReady(int fd, short events, Clock::time_point until) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{fd, events, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A hang-up with bytes still to read is readable; recv tells the end.
        return (ready.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// A connection's bytes with deadlines for a whole request and a whole
// answer, not for each read: a client that sends a byte a second meets its
// deadline as surely as one that sends nothing.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(int fd, std::chrono::milliseconds readBudget, std::chrono::milliseconds writeBudget)
        : m_fd(fd), m_readBudget(readBudget), m_writeBudget(writeBudget) {}

    // A request may start arriving now: it must be whole by `start` plus the read budget.
    void BeginRequest(Clock::time_point start) {
        m_readUntil = start + m_readBudget;
        m_writing = false;
    }
    // Waits for the next request of a kept-alive connection; false when none came in time.
    bool WaitForNext(std::chrono::milliseconds idle) {
        return m_used < m_have || WaitReady(m_fd, POLLIN, Clock::now() + idle);
    }

    // True once a read of this request failed (its time ran out, the client
    // went): the answer given for it then is the connection's last.
    bool ReadFailed() const { return m_readFailed; }

    bool is_readable() const override { return m_used < m_have || WaitReady(m_fd, POLLIN, m_readUntil); }
    bool is_writable() const override { return WaitReady(m_fd, POLLOUT, WriteUntil()); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_used == m_have) {
            m_used = m_have = 0;
            for (;;) {
                if (!WaitReady(m_fd, POLLIN, m_readUntil)) return Failed();
                const ssize_t n = ::recv(m_fd, m_buffer, sizeof m_buffer, MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                if (n <= 0) return Failed();
                m_have = static_cast<size_t>(n);
                break;
            }
        }
        const size_t n = std::min(size, m_have - m_used);
        std::memcpy(ptr, m_buffer + m_used, n);
        m_used += n;
        return static_cast<ssize_t>(n);
    }

    // All of `size` bytes, or -1 when the client did not take them in time.
    ssize_t write(const char* ptr, size_t size) override {
        size_t done = 0;
        while (done < size) {
            if (!WaitReady(m_fd, POLLOUT, WriteUntil())) return -1;
            const ssize_t n = ::send(m_fd, ptr + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n <= 0) return -1;
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    ssize_t Failed() {
        m_readFailed = true;
        return -1;
    }
    // The answer's deadline starts with its first write.
    Clock::time_point WriteUntil() const {
        if (!m_writing) {
            m_writing = true;
            m_writeUntil = Clock::now() + m_writeBudget;
        }
        return m_writeUntil;
    }
    void Address(bool local, std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        ip.clear();
        port = 0;
        if ((local ? ::getsockname(m_fd, any, &length) : ::getpeername(m_fd, any, &length)) != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    int m_fd;
    std::chrono::milliseconds m_readBudget, m_writeBudget;
    Clock::time_point m_readUntil;
    bool m_readFailed = false;
    mutable Clock::time_point m_writeUntil;
    mutable bool m_writing = false;
    char m_buffer[4096];
    size_t m_used = 0, m_have = 0;
};

// A thread per connection, started when no thread is free, up to `served`;
// beyond that connections wait in turn, up to `waiting`; beyond that (and
// once shut down) `refuse` closes them at once.
class ConnectionQueue : public httplib::TaskQueue {
public:
    using Task = std::function<void()>;
    ConnectionQueue(size_t served, size_t waiting, std::function<void(const Task&)> refuse)
        : m_served(served), m_waiting(waiting), m_refuse(std::move(refuse)) {}
    ~ConnectionQueue() override { shutdown(); }

    void enqueue(Task task) override {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            const size_t pending = m_tasks.size() + m_busy;
            const bool idle = pending < m_threads.size();
            if (!m_down && (idle || m_threads.size() < m_served || m_tasks.size() < m_waiting)) {
                if (!idle && m_threads.size() < m_served) m_threads.emplace_back([this] { Work(); });
                m_tasks.push_back(std::move(task));
                m_ready.notify_one();
                return;
            }
        }
        m_refuse(task);
    }

    void shutdown() override {
        std::deque<Task> left;
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_down = true;
            left.swap(m_tasks);
            threads.swap(m_threads);
        }
        m_ready.notify_all();
        for (const Task& task : left) m_refuse(task);
        for (std::thread& t : threads) t.join();
    }

private:
    void Work() {
        std::unique_lock<std::mutex> hold(m_mutex);
        for (;;) {
            m_ready.wait(hold, [this] { return m_down || !m_tasks.empty(); });
            if (m_tasks.empty()) return;
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            ++m_busy;
            hold.unlock();
            task();
            hold.lock();
            --m_busy;
        }
    }

    const size_t m_served, m_waiting;
    std::function<void(const Task&)> m_refuse;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Task> m_tasks;
    std::vector<std::thread> m_threads;
    size_t m_busy = 0;
    bool m_down = false;
};

}  // namespace

BoundedServer::BoundedServer() {
    new_task_queue = [this] {
        return new ConnectionQueue(kMaxServed, kMaxWaiting, [this](const std::function<void()>& serve) { Refuse(serve); });
    };
}

void BoundedServer::Refuse(const std::function<void()>& serve) {
    t_refusing = true;
    serve();
    t_refusing = false;
}

void BoundedServer::StopAll() {
    stop();
    std::lock_guard<std::mutex> hold(m_mutex);
    m_stopping = true;
    for (socket_t sock : m_open) ::shutdown(sock, SHUT_RDWR);
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    bool served = !t_refusing;
    if (served) {
        std::lock_guard<std::mutex> hold(m_mutex);
        served = !m_stopping;
        if (served) m_open.insert(sock);
    }
    bool ok = false;
    if (served) {
        // An answer's head and body go out as written, not held for an ACK.
        const int noDelay = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        DeadlineStream stream(sock, Budget(read_timeout_sec_, read_timeout_usec_),
                              Budget(write_timeout_sec_, write_timeout_usec_));
        auto start = Clock::now();
        for (size_t left = keep_alive_max_count_; left > 0; --left) {
            stream.BeginRequest(start);
            if (!stream.is_readable()) break;
            bool closed = false;
            ok = process_request(stream, left == 1, closed, [](httplib::Request&) {});
            if (!ok || closed || stream.ReadFailed()) break;
            if (!stream.WaitForNext(std::chrono::seconds(keep_alive_timeout_sec_))) break;
            start = Clock::now();
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        m_open.erase(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace varnex::service
