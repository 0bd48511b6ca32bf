// The HTTP endpoint: GET /metrics (the Prometheus text format, gzipped when
// the client asks for it; each unit's samples rendered once per state of
// it, see UnitMetricsCache), /healthz (200
// "ok" while nothing is wrong, else 503 with each problem on a line of its
// own), /api/units (the units as JSON) and / (the status page, see
// StatusPage). Its own threads; it only reads the unit store. Clients that
// are slow on purpose cannot keep a scrape waiting (see BoundedServer). The
// collector's threads start and stop it (see Output).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/Config.h"
#include "service/Output.h"
#include "service/UnitStore.h"

namespace varnex::service {

class BoundedServer;
class UnitMetricsCache;

class MetricsServer : public Output {
public:
    // The metrics output of the config's metrics section; nullptr without one.
    static std::unique_ptr<Output> Make(const ServiceConfig& config, const OutputNeeds& needs);

    // `problems`: what is wrong with the collector, one line each; empty when healthy.
    using Problems = std::function<std::vector<std::string>()>;
    MetricsServer(const ServiceConfig& config, UnitStore& store, Problems problems);
    ~MetricsServer() override;
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds the listen address and starts serving; false with `why` when the address cannot be had.
    bool Start(std::string* why) override;
    void Stop() override;
    // Its section, the site or the collector's name changed.
    bool NeedsRestart(const ServiceConfig& next) const override;
    // The port it listens on (the one the system picked for port 0); 0 before Start.
    int Port() const { return m_port; }

    static constexpr int kAnswerSeconds = 30;  // to take a whole answer
    static constexpr int kIdleSeconds = 5;     // a kept-alive connection waits this long for its next request
    static constexpr size_t kMaxBody = 65536;

private:
    std::string m_site;
    std::string m_collector;
    MetricsConfig m_config;
    UnitStore& m_store;
    Problems m_problems;
    std::unique_ptr<UnitMetricsCache> m_metrics;  // while started
    std::unique_ptr<BoundedServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace varnex::service
