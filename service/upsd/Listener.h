// The UPS network protocol on a TCP port: one thread takes the connections
// and hands each to the one of a few client threads (ClientLoop) that has
// the fewest, so that the answers of many clients at once go out side by
// side. It reads unit state through the UpsSource only, so a slow or
// flooding client can hold up nothing but itself: each client gets a bounded
// turn of lines per pass, a request must be whole within a bound, and a
// client that neither asks nor takes its answers for the idle time is cut
// off. Start and Stop are called by one thread (the one that owns it); Port
// by any.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/upsd/LogSink.h"
#include "service/upsd/MappingCache.h"
#include "service/upsd/UpsSource.h"
#include "service/upsd/Users.h"

namespace varnex::upsd {

constexpr int kDefaultPort = 3493;  // of a listen address that names none

struct ListenerOptions {
    std::string listen = "127.0.0.1:3493";  // see service/ListenAddress.h; port 0 picks a free one
    std::string tableFolder;                // the command tables (the host folder's config/)
    UpsTypeTest isUpsType;                  // which tables are UPS types (empty: none)
    std::vector<User> users;                // who may LOGIN / PRIMARY; none: nobody
    std::string version;                    // shown by VER
    std::size_t maxLineLength = 512;        // a longer line is answered ERR INVALID-ARGUMENT and dropped
    // A client that for this long has sent no request (while no answer
    // waited for it) and taken none of its answers is disconnected. Ten
    // minutes: clients that keep their connection poll every few seconds
    // to every minute or two, and one cut off between polls may never come
    // back; a peer that vanished holds its place this long at most.
    int idleTimeoutMs = 600000;
    int requestTimeoutMs = 10000;           // a request line begun must end within this
    std::size_t maxClients = 64;            // further connections are closed at once
    std::size_t maxPendingOutput = 1 << 20; // answers held for a client that does not read
    int loginDelayMs = 1000;                // a peer's credentials are not checked this long after a failure,
    int loginDelayMaxMs = 30000;            // doubled at each further failure up to this
    LogSink log;                            // failed logins, PRIMARY, FSD, refused connections (one call at a time)
    // The threads that serve the clients: 0 one per processor, at most
    // four; never more than the clients served.
    std::size_t threads = 0;
};

class Listener {
public:
    // `source` must outlive the listener.
    Listener(const UpsSource& source, ListenerOptions options);
    ~Listener();  // stops
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds, listens and starts the thread. False, with `why`, when the
    // address is malformed or cannot be bound. When the process may not open
    // a descriptor for each of maxClients, says so and serves as many as it can.
    bool Start(std::string* why);
    // Closes every client and the socket, and joins the thread.
    void Stop();
    // The port bound (the one the system picked for port 0); 0 before Start.
    int Port() const { return m_port; }
    // Clients connected now.
    std::size_t ClientCount() const { return m_clients.load(); }
    // The most clients served at once: maxClients, or fewer when the
    // process's descriptor limit leaves less room. Set by Start.
    std::size_t ClientLimit() const { return m_clientLimit; }

private:
    struct State;
    void Run();
    void Tell(Severity severity, const std::string& text) const;
    // Takes every connection queued now (or gives up the spare for one when
    // no descriptor is left).
    void AcceptAll();

    const UpsSource& m_source;
    ListenerOptions m_options;
    std::unique_ptr<State> m_state;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    std::size_t m_threads = 1;
    int m_port = 0;
    std::atomic<std::size_t> m_clients{0};
    std::size_t m_clientLimit = 0;
    std::thread m_thread;
};

}  // namespace varnex::upsd
