// The HTTP endpoint: GET /metrics (the Prometheus text format), /healthz (200
// while every poller runs and a config is loaded) and /api/units (the units
// as JSON). Its own threads; it only reads the unit store.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "service/Config.h"
#include "service/UnitStore.h"

namespace httplib {
class Server;
}

namespace varnex::service {

class MetricsServer {
public:
    MetricsServer(const ServiceConfig& config, const UnitStore& store, std::function<bool()> healthy);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds the listen address and starts serving; false with `why` when the address cannot be had.
    bool Start(std::string* why);
    void Stop();

private:
    std::string m_site;
    std::string m_collector;
    MetricsConfig m_config;
    const UnitStore& m_store;
    std::function<bool()> m_healthy;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};

}  // namespace varnex::service
