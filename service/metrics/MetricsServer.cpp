#include "service/metrics/MetricsServer.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "service/ListenAddress.h"
#include "service/Log.h"
#include "service/RenderedUnit.h"
#include "service/metrics/BoundedServer.h"
#include "service/metrics/Exposition.h"
#include "service/metrics/Gzip.h"
#include "service/metrics/StatusPage.h"
#include "service/metrics/UnitMetricsCache.h"

namespace varnex::service {
namespace {

// Sends `pieces` (which `holder` keeps) as the body, as it is: a body
// of known length the HTTP library neither copies nor compresses.
template <typename Holder>
void SendPieces(httplib::Response& response, const std::string& type, std::shared_ptr<Holder> holder,
                std::vector<std::string_view> pieces) {
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    response.set_content_provider(
        size, type, [holder, pieces = std::move(pieces)](size_t offset, size_t length, httplib::DataSink& sink) {
            // The bytes from `offset` on, `length` of them, gathered into
            // writes of some 64 KiB (the pieces are small: one a family of a unit).
            constexpr size_t kWrite = 64 * 1024;
            std::string gathered;
            gathered.reserve(kWrite);
            const auto flush = [&] {
                const bool written = gathered.empty() || sink.write(gathered.data(), gathered.size());
                gathered.clear();
                return written;
            };
            size_t at = 0;
            for (std::string_view piece : pieces) {
                if (length == 0) break;
                if (offset >= at + piece.size()) {
                    at += piece.size();
                    continue;
                }
                const size_t from = offset - at;
                const size_t n = std::min(piece.size() - from, length);
                if (gathered.size() + n > kWrite && !flush()) return false;
                if (n >= kWrite) {
                    if (!sink.write(piece.data() + from, n)) return false;
                } else {
                    gathered.append(piece.data() + from, n);
                }
                offset += n;
                length -= n;
                at += piece.size();
            }
            return flush();
        });
}

}  // namespace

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
    m_server->Get("/metrics", [this](const httplib::Request& request, httplib::Response& response) {
        // Sent from the units' samples as they are, never joined into one
        // text; gzipped here, at the fastest level, when the request takes it.
        std::shared_ptr<const UnitMetricsCache::Exposition> exposition = m_metrics->Pieces();
        const std::string type = "text/plain; version=0.0.4; charset=utf-8";
        if (!AcceptsGzip(request.get_header_value("Accept-Encoding"))) {
            SendPieces(response, type, exposition, exposition->pieces.pieces);
            return;
        }
        auto body = std::make_shared<const std::string>(Gzip(exposition->pieces.pieces, kScrapeGzipLevel));
        if (body->empty()) {
            response.status = 500;
            response.set_content("metrics: cannot compress the exposition\n", "text/plain; charset=utf-8");
            return;
        }
        response.set_header("Content-Encoding", "gzip");
        SendPieces(response, type, body, {*body});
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
