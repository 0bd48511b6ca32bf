// The running collector: a poller per line, the unit store they write, and
// the outputs that read it. A reload starts, stops or restarts only the lines
// and the outputs whose part of the config changed; the others keep running.
// An output that cannot start on a reload is left out while the rest run, and
// is tried again 1, 2, 4 ... s later (at most 30 s apart) and on every reload.
// Sets still queued when the config is read again, or when the collector
// stops, are answered as dropped. Start, Reload and Stop are called by one
// thread (the service's main thread); the rest by any thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service/Config.h"
#include "service/Output.h"
#include "service/Poller.h"
#include "service/SetTarget.h"
#include "service/UnitStore.h"

namespace varnex::service {

class Collector : public SetTarget {
public:
    // Feeds the outputs of `kinds` (every kind the collector has, unless a test gives others).
    explicit Collector(std::vector<OutputKind> kinds = OutputKinds());
    ~Collector() override;
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Starts every line and output; false with `why` (and nothing left running) when one cannot start.
    bool Start(const ServiceConfig& config, std::string* why);
    // Applies a config read again; false with `why` when it could not be applied (the running set stays).
    bool Reload(const ServiceConfig& config, std::string* why);
    // Every poller stops after the exchange in hand, every unit and the collector go offline, outputs close.
    void Stop();

    // What is wrong, one line each: a poller that stopped, an output that
    // could not start or says what is wrong with it (a broker not
    // connected), no config loaded; empty when healthy.
    std::vector<std::string> Problems() const;
    bool Healthy() const { return Problems().empty(); }
    UnitStore& Store() { return m_store; }
    const ServiceConfig& Config() const { return m_config; }

    bool PollsLine(const std::string& line) const override;
    bool SubmitSet(const SetRequest& request, SetDone done, std::string* why) override;

private:
    void NameLines(const ServiceConfig& config);
    bool StartLine(const LineConfig& line, std::string* why);
    void StopLines(const std::vector<std::string>& names);
    // One kind of output and the one of the config in force, when it runs.
    struct Slot {
        OutputKind kind;
        std::unique_ptr<Output> running;  // set and reset with m_outputsMutex and m_healthMutex held
        bool failed = false;              // it could not start: `why`, and the retry thread tries it again
        std::string why;
    };
    // Makes and starts the slot's output of `config` (nothing when the config
    // has no section for it); false with `why` when it cannot start. Called
    // with m_outputsMutex held.
    bool StartOutput(Slot& slot, const ServiceConfig& config, std::string* why);
    void StopOutput(Slot& slot);
    void StopOutputs();
    // Notes an output that failed to start, or started (or is not configured).
    void NoteFailed(Slot& slot, const std::string& why);
    void NoteStarted(Slot& slot);
    // The thread that starts failed outputs again, with back-off.
    void RetryFailed();
    void StopRetrying();

    UnitStore m_store;
    ServiceConfig m_config;
    std::atomic<bool> m_loaded{false};
    mutable std::mutex m_pollersMutex;  // guards the map and the names (sets come from an output's thread)
    std::map<std::string, std::unique_ptr<Poller>> m_pollers;
    std::set<std::string> m_lineNames;  // the lines of the config in force, also while one restarts
    bool m_stopping = false;            // from Stop until the next Start: sets are refused
    // Held while outputs start and stop (a reload, the retry thread, the stop).
    std::mutex m_outputsMutex;
    // Guards what the health check reads of the slots: their outputs and failures.
    mutable std::mutex m_healthMutex;
    std::vector<Slot> m_outputs;  // one per kind, in starting order; never resized
    std::thread m_retry;
    std::mutex m_retryMutex;
    std::condition_variable m_retryWake;
    bool m_retryStop = false;
    unsigned m_retryGeneration = 0;  // a reload's new failures start the back-off afresh
};

}  // namespace varnex::service
