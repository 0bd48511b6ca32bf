// The HTTP endpoint: GET /metrics (the Prometheus text format), /healthz (200
// "ok" while nothing is wrong, else 503 with each problem on a line of its
// own), /api/units (the units as JSON) and / (the status page, see
// StatusPage). Its own threads; it only reads the unit store. Clients that
// are slow on purpose cannot keep a scrape waiting (see BoundedServer).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/Config.h"
#include "service/UnitStore.h"

namespace varnex::service {

class BoundedServer;

class MetricsServer {
public:
    // `problems`: what is wrong with the collector, one line each; empty when healthy.
    using Problems = std::function<std::vector<std::string>()>;
    MetricsServer(const ServiceConfig& config, const UnitStore& store, Problems problems);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds the listen address and starts serving; false with `why` when the address cannot be had.
    bool Start(std::string* why);
    void Stop();

    static constexpr int kAnswerSeconds = 30;  // to take a whole answer
    static constexpr int kIdleSeconds = 5;     // a kept-alive connection waits this long for its next request
    static constexpr size_t kMaxBody = 65536;

private:
    std::string m_site;
    std::string m_collector;
    MetricsConfig m_config;
    const UnitStore& m_store;
    Problems m_problems;
    std::unique_ptr<BoundedServer> m_server;
    std::thread m_thread;
};

}  // namespace varnex::service
