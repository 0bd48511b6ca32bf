// One line's poller: its own thread and its own device instance, reading
// every unit of the line once a period in poll order and writing into the
// unit store what it read, with what the library reported of each read (the
// exchange made and its result, the age of the answer served). A unit whose
// cycle gets no good answer is skipped for 1, 2, 4 ... cycles (up to the
// line's max_backoff) before it is asked again, so a dead unit costs its
// neighbours one answer window per re-probe.
// Set commands are queued to the poller and run between two units.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "service/ChangeLog.h"
#include "service/Config.h"
#include "service/UnitStore.h"

namespace varnex {
class CDeviceManager;
}

namespace varnex::service {

class Poller {
public:
    Poller(const LineConfig& line, UnitStore& store);
    ~Poller();  // stops and joins
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    void Start();
    // Asks the thread to stop once the exchange in hand is done; returns at once.
    void RequestStop();
    // Waits for the thread (RequestStop first).
    void Join();
    // The thread is running, or was never started.
    bool Healthy() const { return !m_started || m_stop.load() || !m_exited.load(); }
    const LineConfig& Config() const { return m_line; }

    // A set's outcome: the library's result (0 = sent) and a text for people.
    using SetDone = std::function<void(int code, const std::string& message)>;
    // Refuses at once (false, with `why`) what must never reach the line: sets
    // not enabled for the line, an address it does not poll, a type without a
    // set command, a signal the table lacks, a value too long. Otherwise
    // queues the set and calls `done` on the poller's thread once it ran.
    bool SubmitSet(int address, const std::string& signal, const std::string& value, SetDone done,
                   std::string* why);

private:
    struct Backoff {
        int failures = 0;  // silent probes in a row
        int wait = 0;      // cycles left before the next probe
    };
    struct PendingSet {
        int address;
        std::string signal;
        std::string value;
        SetDone done;
    };

    // The exchanges of one line cycle, over all its units.
    struct CycleTally {
        int good = 0;
        int failed = 0;
        int lastFailure = 0;
    };
    using Clock = std::chrono::steady_clock;

    void Run();
    void RunSets(CDeviceManager& manager, bool open);
    void PollUnit(CDeviceManager& manager, int address, CycleTally* tally);
    // Logs, once per change, a line that stops or starts answering and units going offline or online.
    void LogLine(const CycleTally& tally, Clock::time_point now);
    void LogAvailability(Clock::time_point now);
    bool StopAsked() const { return m_stop.load(); }

    LineConfig m_line;
    UnitStore& m_store;
    std::shared_ptr<const std::vector<catalog::SignalInfo>> m_order;  // poll order, from the store

    std::thread m_thread;
    bool m_started = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_exited{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<PendingSet> m_sets;
    std::map<int, Backoff> m_backoff;
    ChangeLog m_changes;
};

}  // namespace varnex::service
