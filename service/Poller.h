// One line's poller: its own thread and its own device instance, reading
// every unit of the line once a period in poll order and writing into the
// unit store what it read, with what the library reported of each read (the
// exchange made and its result, the age of the answer served). The fast
// answer groups are read every cycle; a slow one (ratings, settings,
// identity) only when its schedule says it is due, by its poll signals and
// the signals their answers serve, so that the cycle of what changes is not
// held up by what does not. A set accepted by a unit makes its slow groups
// due in its next cycle. A unit whose
// cycle gets no good answer is skipped for 1, 2, 4 ... cycles (up to the
// line's max_backoff) before it is asked again, so a dead unit costs its
// neighbours one answer window per re-probe.
// Set commands wait in a bounded queue of the line and run one at a time:
// one at most between two units and one after another while the line waits
// for its next cycle, so that a flood of sets never stops the cycle.
#pragma once
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "comm/DriverArgs.h"
#include "service/ChangeLog.h"
#include "service/Config.h"
#include "service/poll/PollSchedule.h"
#include "service/SetTarget.h"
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

    // Sets that may wait in the line's queue; one more is refused.
    static constexpr size_t kQueuedSetsMax = 16;

    // Starts the line's thread; false, with `why`, when the system refuses one.
    bool Start(std::string* why);
    // Each line's thread's stack.
    static constexpr size_t kStackBytes = 1 << 20;
    // Asks the thread to stop once the exchange in hand is done and answers
    // every queued set as dropped; returns at once.
    void RequestStop();
    // Waits for the thread (RequestStop first).
    void Join();
    // The thread is running, or was never started.
    bool Healthy() const { return !m_started || m_stop.load() || !m_exited.load(); }
    const LineConfig& Config() const { return m_line; }

    // Refuses at once (false, with `why`) what must never reach the line: sets
    // not enabled for the line, an address it does not poll, what the set
    // checks refuse (not a set signal of the type, a value of the wrong
    // form), a full queue, a line that stops. Otherwise queues the set;
    // `done` is called once: on the poller's thread when it ran, or where it
    // was dropped.
    bool SubmitSet(const SetRequest& request, SetDone done, std::string* why);
    // Answers every queued set as dropped, with `why`.
    void DropSets(const std::string& why);

private:
    struct Backoff {
        int failures = 0;  // silent probes in a row
        int wait = 0;      // cycles left before the next probe
    };
    struct PendingSet {
        SetRequest request;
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
    // Runs the set first in the queue; false when none waits.
    bool RunOneSet(CDeviceManager& manager, bool open);
    // `unit`: the address's place on the line; `horizon`: when the next cycle is expected to begin.
    void PollUnit(CDeviceManager& manager, size_t unit, Clock::time_point horizon, CycleTally* tally);
    // Logs, once per change, a line that stops or starts answering and units going offline or online.
    void LogLine(const CycleTally& tally, Clock::time_point now);
    void LogAvailability(Clock::time_point now);
    bool StopAsked() const { return m_stop.load(); }
    DriverArgs Args(int address, const std::string& signal, char* value) const;

    LineConfig m_line;
    UnitStore& m_store;
    // What the reads find the line by: a numbered port's COM number, else a
    // key of this poller's own (never a COM number).
    int m_key;
    std::shared_ptr<const std::vector<catalog::SignalInfo>> m_order;  // poll order, from the store
    std::vector<int> m_groupOf;                // per signal of the order: its answer group from 0, -1 none
    std::unique_ptr<PollSchedule> m_schedule;  // when the slow groups are due

    pthread_t m_thread{};
    bool m_started = false;
    bool m_joined = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_exited{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<PendingSet> m_sets;
    std::map<int, Backoff> m_backoff;
    ChangeLog m_changes;
};

}  // namespace varnex::service
