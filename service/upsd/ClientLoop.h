// One thread of the UPS-protocol listener: it waits on its share of the
// clients at once, reads their lines, answers them through a Session each,
// and writes the answers as the clients take them. Each client gets a
// bounded turn of lines per pass, a request must be whole within a bound,
// and a client that neither asks nor takes its answers for the idle time is
// cut off. The listener hands it the connections it takes (Adopt, from the
// listener's thread); Start and Stop are called by the listener's owner.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/upsd/Session.h"

namespace varnex::upsd {

struct LoopBounds {
    std::size_t maxLineLength = 512;
    int idleTimeoutMs = 600000;
    int requestTimeoutMs = 10000;
    std::size_t maxPendingOutput = 1 << 20;
};

class ClientLoop {
public:
    // `context` (what its sessions share) and `connected` (the listener's
    // count of its clients, lowered here as each one goes) must outlive it.
    ClientLoop(LoopBounds bounds, const SessionContext& context, std::atomic<std::size_t>* connected);
    ~ClientLoop();  // stops
    ClientLoop(const ClientLoop&) = delete;
    ClientLoop& operator=(const ClientLoop&) = delete;

    // Makes its wake-up descriptor and starts the thread; false, with `why`, when it cannot.
    bool Start(std::string* why);
    // Closes its clients and joins the thread.
    void Stop();
    // Takes on a connected socket (non-blocking, already counted in
    // `connected`); it is closed when the client goes.
    void Adopt(int fd, int id, std::string peer);
    // Its clients now, those handed over and not yet taken on included.
    std::size_t Clients() const { return m_count.load(); }

private:
    struct Arrival {
        int fd;
        int id;
        std::string peer;
    };
    void Run();
    void Wake();

    LoopBounds m_bounds;
    SessionContext m_context;
    std::atomic<std::size_t>* m_connected;
    std::atomic<std::size_t> m_count{0};
    std::atomic<bool> m_stop{false};
    int m_wake = -1;
    std::mutex m_lock;  // guards m_arrivals
    std::vector<Arrival> m_arrivals;
    std::thread m_thread;
};

}  // namespace varnex::upsd
