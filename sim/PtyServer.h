// Serves one device model on a pseudo-terminal linked as <folder>/com<N>, so
// that the library opens it as COM port N. A background thread waits for
// request bytes, cuts them into requests by the model's framing, asks the
// model and writes the answer as its delivery faults say, at the pace of the
// line when one is given. The server keeps
// the terminal side open itself (without locking it), so the line does not
// hang up between two clients.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/Delivery.h"
#include "sim/DeviceModel.h"
#include "sim/LinePacing.h"

namespace varnex::sim {

// One thread at a time, its owner's, calls Start, Stop and the setters (before
// Start), and reads the paths and Error; the counts and times may be read from
// any thread; the observer is called on the serving thread.
class PtyServer {
public:
    // The model must outlive the server; `folder` must exist.
    PtyServer(DeviceModel& model, std::string folder, int port, const LinePacing& pacing = LinePacing{});
    ~PtyServer();  // stops
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal, makes the link and starts serving. A link
    // of that name that is there already is left alone (Start fails, Error()
    // naming it and what it points at) unless replacing is allowed; only a
    // link that leads nowhere (left by a server that was killed) is taken over. False, with Error() saying why, on failure.
    bool Start();
    // Allows Start to take the place of a link that is there; Stop puts it back.
    void AllowReplacingLink(bool allow) { m_replaceLink = allow; }
    // Stops serving, closes the terminal and removes the link if it made it
    // and it still points at its terminal (putting back a link it replaced).
    void Stop();

    bool Running() const { return m_thread.joinable(); }
    // <folder>/com<N>, and the terminal it leads to (through this process's
    // own descriptor of it, so that the link leads nowhere once the process
    // is gone).
    const std::string& LinkPath() const { return m_link; }
    const std::string& TerminalPath() const { return m_terminal; }
    const std::string& Error() const { return m_error; }
    // Requests taken from the line and handed to the model so far.
    uint64_t RequestsServed() const { return m_served.load(); }
    // Bytes taken from the line, and bytes written to it (echoes and answers), so far.
    uint64_t BytesReceived() const { return m_bytesIn.load(); }
    uint64_t BytesSent() const { return m_bytesOut.load(); }
    // Messages a device that talks by itself has sent so far.
    uint64_t UnpromptedSent() const { return m_unprompted.load(); }
    // Its turns so far: each time the server asked it for a message of its
    // own, counted once that message (if it gave one) is on the line. A turn
    // counted after a fault change was asked for after it, or it was the one
    // under way then: every message made before the change is on the line.
    uint64_t UnpromptedTurns() const { return m_turns.load(); }
    // On the server's clock: when the latest request was taken from the line,
    // and when the latest bytes written to it went out (stamped as the write
    // that finished them began, so a client that has read them reads the
    // time after). The clock's zero when there was none.
    std::chrono::steady_clock::time_point LastRequestAt() const { return At(m_lastRequestNs.load()); }
    std::chrono::steady_clock::time_point LastSentAt() const { return At(m_lastSentNs.load()); }

    // Told of every request and the bytes the device sent back for it (empty:
    // no answer; the line's echo not included), on the serving thread, once
    // the answer is on the line; a message the device sent by itself comes
    // with an empty request. Set it before Start.
    using Observer = std::function<void(const std::string& request, const std::string& answer)>;
    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    // Told of every answer once its last byte is on the line (on a paced
    // line: once the last byte has crossed it), with the request it answers
    // (empty for a message the device sent by itself), the device's bytes
    // and the time the last write of them returned. A late answer is told of
    // when it went out, after the next request. Set it before Start.
    using SentHook = std::function<void(const std::string& request, const std::string& answer,
                                        std::chrono::steady_clock::time_point lastByteAt)>;
    void SetSentHook(SentHook hook) { m_sentHook = std::move(hook); }

private:
    static int64_t NowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    static std::chrono::steady_clock::time_point At(int64_t ns) {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
    }
    bool Fail(const std::string& what);
    void CloseAll();
    void Serve();
    // False when the server was told to stop meanwhile. `requestEnd`: when
    // the request's last byte came; `request`: what the sent hook is told
    // the answer was for.
    bool Deliver(const std::vector<Piece>& pieces, std::chrono::steady_clock::time_point requestEnd,
                 const std::string& request);
    // The pieces on the line, paced when the line is; false when told to stop.
    bool Write(const std::vector<Piece>& pieces, std::chrono::steady_clock::time_point requestEnd);
    // Writes `bytes` one character time apart, the first one a character
    // time after `start`; false when told to stop.
    bool WritePaced(const std::string& bytes, std::chrono::steady_clock::time_point start);
    // False when told to stop before `when`.
    bool WaitUntil(std::chrono::steady_clock::time_point when);
    bool WriteAll(const std::string& bytes);
    // True when told to stop within `ms` milliseconds.
    bool StopWithin(int ms);

    DeviceModel& m_model;
    std::string m_folder;
    int m_port;
    LinePacing m_pacing;
    std::string m_link;
    std::string m_terminal;
    std::string m_linkTarget;  // what the link made by Start points at
    std::string m_error;
    bool m_replaceLink = false;
    std::string m_replacedTarget;  // what the link it replaced pointed at
    int m_master = -1;
    int m_terminalFd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<uint64_t> m_served{0};
    std::atomic<uint64_t> m_bytesIn{0};
    std::atomic<uint64_t> m_bytesOut{0};
    std::atomic<uint64_t> m_unprompted{0};
    std::atomic<uint64_t> m_turns{0};
    std::atomic<int64_t> m_lastRequestNs{0};
    std::atomic<int64_t> m_lastSentNs{0};
    Observer m_observer;
    SentHook m_sentHook;
};

}  // namespace varnex::sim
