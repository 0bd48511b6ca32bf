#include "service/metrics/MetricsServer.h"

#include <chrono>

#include "service/ListenAddress.h"
#include "service/Log.h"
#include "service/RenderedUnit.h"
#include "service/metrics/BoundedServer.h"
#include "service/metrics/Exposition.h"
#include "service/metrics/StatusPage.h"
#include "service/metrics/UnitMetricsCache.h"

namespace varnex::service {

MetricsServer::MetricsServer(const ServiceConfig& config, UnitStore& store, Problems problems)
    : m_site(config.site), m_collector(config.collector), m_config(config.metrics), m_store(store),
      m_problems(std::move(problems)) {}

MetricsServer::~MetricsServer() { Stop(); }

std::unique_ptr<Output> MetricsServer::Make(const ServiceConfig& config, const OutputNeeds& needs) {
    if (!config.metrics.enabled) return nullptr;
    return std::make_unique<MetricsServer>(config, needs.store, needs.problems);
}

bool MetricsServer::NeedsRestart(const ServiceConfig& next) const {
    return next.site != m_site || next.collector != m_collector || !(next.metrics == m_config);
}

bool MetricsServer::Start(std::string* why) {
    m_server = std::make_unique<BoundedServer>();
    m_metrics = std::make_unique<UnitMetricsCache>(m_site, m_collector, m_store);
    m_metrics->Listen(m_store);
    // A request, its head and its body, must be whole within the request
    // timeout; the answer taken within kAnswerSeconds; a kept-alive
    // connection idle for kIdleSeconds is closed. Only GETs are served: a
    // body is never needed, and a long one is refused.
    const auto requestMs = std::chrono::milliseconds(m_config.requestTimeoutMs);
    m_server->set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(requestMs).count(),
                               (requestMs.count() % 1000) * 1000);
    m_server->set_write_timeout(kAnswerSeconds, 0);
    m_server->set_keep_alive_timeout(kIdleSeconds);
    m_server->set_payload_max_length(kMaxBody);
    m_server->Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        // Compressed by the server when the request accepts gzip.
        response.set_content(m_metrics->Text(), "text/plain; version=0.0.4; charset=utf-8");
    });
    m_server->Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
        // A health check reads the status; a person reads the lines.
        std::string text;
        for (const std::string& problem : m_problems()) text += problem + "\n";
        response.status = text.empty() ? 200 : 503;
        response.set_content(text.empty() ? "ok\n" : text, "text/plain; charset=utf-8");
    });
    m_server->Get("/api/units", [this](const httplib::Request&, httplib::Response& response) {
        // Each unit's JSON as its view holds it, one unit a line.
        std::string body = "[";
        for (const auto& view : m_store.Views()) {
            if (!view) continue;
            body += body.size() > 1 ? ",\n" : "\n";
            body += view->stateJson;
        }
        response.set_content(body + "\n]\n", "application/json");
    });
    AddStatusPage(*m_server, m_site, m_collector, m_store);
    const std::string shown = ShowListenAddress({m_config.host, m_config.port});
    // Port 0: the system picks one, and the log says which.
    const int bound = m_config.port == 0 ? m_server->bind_to_any_port(m_config.host)
                                         : (m_server->bind_to_port(m_config.host, m_config.port) ? m_config.port : -1);
    if (bound <= 0) {
        *why = "metrics: cannot listen on " + shown + " (in use, or not an address of this machine)";
        m_server.reset();
        m_metrics.reset();
        return false;
    }
    m_port = bound;
    LogInfo("metrics: listening on " + shown + (m_config.port == 0 ? " (port " + std::to_string(bound) + ")" : ""));
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void MetricsServer::Stop() {
    if (m_server) m_server->StopAll();
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
    m_metrics.reset();
}

}  // namespace varnex::service
