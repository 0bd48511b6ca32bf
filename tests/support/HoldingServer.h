// A serial device server played by the test, on a free loopback port: it
// holds bytes the device sent before anyone was connected and sends them a
// few milliseconds after each connection opens, on its own schedule, then
// answers every request (a line ending in CR) with the device's true answer,
// queued behind whatever it still held. Raw TCP, or telnet with the COM-PORT
// option (RFC 2217: the options are taken up and every command is confirmed
// with its value). One connection at a time; the test may drop it.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/ComPortOption.h"
#include "codec/Telnet.h"

namespace varnex::test {

// Serves on a thread of its own; any thread may call Port, Url, Drop and
// Sessions.
class HoldingServer {
public:
    enum Kind { kRaw, kRfc2217 };
    struct Held {
        int afterMs;        // after the connection opened
        std::string bytes;  // as the device sent them
    };
    // What one connection saw, in milliseconds after it opened.
    struct Session {
        std::vector<long long> heldSentMs;  // when each held piece went out
        long long firstRequestMs = -1;      // when the first request's first byte came
        int answers = 0;
    };

    HoldingServer(Kind kind, std::vector<Held> held, std::string answer)
        : m_kind(kind), m_held(std::move(held)), m_answer(std::move(answer)) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_listen >= 0 && bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            listen(m_listen, 4) == 0 && getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            m_port = ntohs(a.sin_port);
        if (m_port != 0) m_thread = std::thread([this] { Run(); });
    }
    ~HoldingServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) close(m_listen);
    }
    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    int Port() const { return m_port; }
    std::string Url() const {
        return std::string(m_kind == kRaw ? "tcp" : "rfc2217") + "://127.0.0.1:" + std::to_string(m_port);
    }
    // Closes the connection being served, as a server restarting does, and
    // waits (a few seconds at most) until it is closed.
    void Drop() {
        const size_t ended = m_ended;
        m_drop = true;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (m_ended == ended && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<Session> Sessions() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sessions;
    }

private:
    using Clock = std::chrono::steady_clock;

    static long long MsBetween(Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    }

    void Run() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Serve(fd);
            close(fd);
            ++m_ended;
        }
    }

    void Send(int fd, const std::string& data) {
        std::string wire;
        if (m_kind == kRfc2217) {
            telnet::AppendData(data.data(), data.size(), &wire);
        } else {
            wire = data;
        }
        if (!wire.empty() && send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) < 0) m_gone = true;
    }
    void SendControl(int fd, const std::string& bytes) {
        if (!bytes.empty() && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) m_gone = true;
    }

    void Serve(int fd) {
        const Clock::time_point opened = Clock::now();
        size_t index;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_sessions.emplace_back();
            index = m_sessions.size() - 1;
        }
        m_drop = false;
        m_gone = false;
        telnet::Decoder decoder;
        telnet::Negotiation options({telnet::kBinary, telnet::kSuppressGoAhead},
                                    {telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort});
        size_t nextHeld = 0;
        int answersOwed = 0;
        std::string request;
        while (!m_stop && !m_drop && !m_gone) {
            const long long now = MsBetween(opened, Clock::now());
            while (nextHeld < m_held.size() && m_held[nextHeld].afterMs <= now) {
                Send(fd, m_held[nextHeld].bytes);
                std::lock_guard<std::mutex> hold(m_lock);
                m_sessions[index].heldSentMs.push_back(MsBetween(opened, Clock::now()));
                ++nextHeld;
            }
            // Answers wait behind the bytes still held.
            for (; answersOwed > 0 && nextHeld == m_held.size(); --answersOwed) {
                Send(fd, m_answer);
                std::lock_guard<std::mutex> hold(m_lock);
                ++m_sessions[index].answers;
            }
            int wait = 20;
            if (nextHeld < m_held.size()) {
                const long long left = m_held[nextHeld].afterMs - now;
                wait = left < 0 ? 0 : (left < wait ? static_cast<int>(left) : wait);
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, wait) <= 0) continue;
            char buffer[512];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            std::string data;
            if (m_kind == kRfc2217) {
                std::vector<telnet::Event> events;
                decoder.Feed(buffer, static_cast<size_t>(n), &data, &events);
                std::string replies;
                for (const telnet::Event& e : events) {
                    if (e.kind == telnet::Event::kSubnegotiation && e.code == telnet::kComPort &&
                        !e.payload.empty()) {
                        // Every setting is taken as asked, and said so.
                        std::string reply = e.payload;
                        reply[0] = static_cast<char>(static_cast<unsigned char>(reply[0]) + comport::kServerOffset);
                        telnet::AppendSubnegotiation(telnet::kComPort, reply, &replies);
                    } else {
                        options.Handle(e, &replies);
                    }
                }
                SendControl(fd, replies);
            } else {
                data.assign(buffer, static_cast<size_t>(n));
            }
            for (char c : data) {
                if (request.empty()) {
                    std::lock_guard<std::mutex> hold(m_lock);
                    if (m_sessions[index].firstRequestMs < 0)
                        m_sessions[index].firstRequestMs = MsBetween(opened, Clock::now());
                }
                request += c;
                if (c == '\r') {
                    request.clear();
                    ++answersOwed;
                }
            }
        }
    }

    const Kind m_kind;
    const std::vector<Held> m_held;
    const std::string m_answer;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_drop{false};
    std::atomic<size_t> m_ended{0};  // connections served and closed
    bool m_gone = false;
    mutable std::mutex m_lock;
    std::vector<Session> m_sessions;
    std::thread m_thread;
};

}  // namespace varnex::test
