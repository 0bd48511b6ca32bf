// The running collector: a poller per line, the unit store they write, and
// the outputs that read it. A reload starts, stops or restarts only the lines
// that were added, removed or changed; the others keep polling. Sets still
// queued when the config is read again, or when the collector stops, are
// answered as dropped.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "service/Config.h"
#include "service/Poller.h"
#include "service/PortFolder.h"
#include "service/SetTarget.h"
#include "service/UnitStore.h"

namespace varnex::service {

class MqttOutput;
class MetricsServer;
class UpsdOutput;

class Collector : public SetTarget {
public:
    explicit Collector(PortFolder& ports);
    ~Collector() override;
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Starts every line and output; false with `why` (and nothing left running) when one cannot start.
    bool Start(const ServiceConfig& config, std::string* why);
    // Applies a config read again; false with `why` when it could not be applied (the running set stays).
    bool Reload(const ServiceConfig& config, std::string* why);
    // Every poller stops after the exchange in hand, every unit and the collector go offline, outputs close.
    void Stop();

    // Every poller thread runs and a config is loaded.
    bool Healthy() const;
    UnitStore& Store() { return m_store; }
    const ServiceConfig& Config() const { return m_config; }

    bool PollsLine(const std::string& line) const override;
    bool SubmitSet(const SetRequest& request, SetDone done, std::string* why) override;

private:
    void NameLines(const ServiceConfig& config);
    bool StartLine(const LineConfig& line, std::string* why);
    void StopLines(const std::vector<std::string>& names);
    bool StartOutputs(const ServiceConfig& config, std::string* why);
    void StopOutputs();
    bool StartUpsd(const ServiceConfig& config, std::string* why);
    void StopUpsd();

    PortFolder& m_ports;
    UnitStore m_store;
    ServiceConfig m_config;
    std::atomic<bool> m_loaded{false};
    mutable std::mutex m_pollersMutex;  // guards the map and the names (sets come from an output's thread)
    std::map<std::string, std::unique_ptr<Poller>> m_pollers;
    std::set<std::string> m_lineNames;  // the lines of the config in force, also while one restarts
    bool m_stopping = false;            // from Stop until the next Start: sets are refused
    std::unique_ptr<MetricsServer> m_metrics;
    std::unique_ptr<MqttOutput> m_mqtt;
    std::unique_ptr<UpsdOutput> m_upsd;  // restarted only when its own section (or the tables' folder) changes
};

}  // namespace varnex::service
