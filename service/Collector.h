// The running collector: a poller per line, the unit store they write, and
// the outputs that read it. A reload starts, stops or restarts only the lines
// and the outputs whose part of the config changed; the others keep running.
// An output that cannot start on a reload is left out while the rest run, and
// is tried again 1, 2, 4 ... s later (at most 30 s apart) and on every reload.
// Sets still queued when the config is read again, or when the collector
// stops, are answered as dropped.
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
#include "service/Poller.h"
#include "service/SetTarget.h"
#include "service/UnitStore.h"

namespace varnex::service {

class MqttOutput;
class MetricsServer;
class UpsdOutput;
class SnmpOutput;

class Collector : public SetTarget {
public:
    Collector();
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
    // could not start, a broker not connected, no config loaded; empty when healthy.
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
    enum class Output { kMetrics, kMqtt, kUpsd, kSnmp };
    static const char* NameOf(Output output);
    // Starts one output of the config (nothing when it is not configured);
    // false with `why` when it cannot. Called with m_outputsMutex held.
    bool StartOutput(Output output, const ServiceConfig& config, std::string* why);
    void StopOutput(Output output);
    void StopOutputs();
    // Notes an output that failed to start (logged when its reason is new) or started.
    void NoteFailed(Output output, const std::string& why);
    void NoteStarted(Output output);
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
    std::unique_ptr<MetricsServer> m_metrics;
    std::unique_ptr<MqttOutput> m_mqtt;
    std::unique_ptr<UpsdOutput> m_upsd;  // restarted only when its own section (or the tables' folder) changes
    std::unique_ptr<SnmpOutput> m_snmp;  // restarted when its section, the tables' folder or the UPS names change
    // Guards what the health check reads: the failed outputs and the MQTT output's pointer.
    mutable std::mutex m_healthMutex;
    std::map<Output, std::string> m_failed;  // output -> why it is not running
    std::thread m_retry;
    std::mutex m_retryMutex;
    std::condition_variable m_retryWake;
    bool m_retryStop = false;
    unsigned m_retryGeneration = 0;  // a reload's new failures start the back-off afresh
};

}  // namespace varnex::service
