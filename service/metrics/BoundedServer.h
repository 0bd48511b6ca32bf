// The HTTP server of the metrics endpoint, bounded against clients that are
// slow on purpose: a request (its head and its body) must arrive whole
// within the read timeout of the connection's start or of the end of the
// idle wait before it, however it trickles in; an answer must be taken
// within the write timeout; an idle kept-alive connection is closed after
// the keep-alive timeout. Each connection is served by a thread of its own,
// up to kMaxServed at once, so that slow clients never hold the threads a
// scrape needs; more wait their turn (up to kMaxWaiting, further ones are
// closed at once), and every slow one gives its thread up in time.
#pragma once
#include <httplib.h>

#include <mutex>
#include <set>

namespace varnex::service {

class BoundedServer : public httplib::Server {
public:
    static constexpr size_t kMaxServed = 64;
    static constexpr size_t kMaxWaiting = 256;

    BoundedServer();
    // Stops listening and ends every connection now (a slow client's too);
    // the thread in listen_after_bind returns soon after.
    void StopAll();

private:
    bool process_and_close_socket(socket_t sock) override;
    // Closes a connection that is not served (the queue is full, or stopping).
    void Refuse(const std::function<void()>& serve);

    std::mutex m_mutex;
    std::set<socket_t> m_open;  // connections being served
    bool m_stopping = false;
};

}  // namespace varnex::service
