/*
 * Registers the status page's GET routes on a server the caller owns. The page, its script and its
 * style are constant bytes sent through ServeFile, while the figures are built from the store anew
 * for each request. The store is captured by reference and must outlive the server's handlers.
 */
#include "service/metrics/StatusPage.h"

#include "service/metrics/StatusJson.h"
#include "service/metrics/StatusPageFiles.h"

namespace varnex::service {
namespace {

// Only what the collector serves runs, styles or is fetched: text a device
// or a config put in the page could never load or run anything.
const char* const kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The policy bars inline script and style, which is why those have routes of their own. With
// no-cache a browser may keep a copy but must ask again before using it.
void ServeFile(httplib::Response& response, const char* bytes, size_t size, const char* type) {
    response.set_header("Content-Security-Policy", kPolicy);
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-cache");
    response.set_content(bytes, size, type);
}

}  // namespace

void AddStatusPage(httplib::Server& server, const std::string& site, const std::string& collector,
                   const UnitStore& store) {
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        ServeFile(response, kStatusHtml, sizeof kStatusHtml, "text/html; charset=utf-8");
    });
    server.Get("/status.js", [](const httplib::Request&, httplib::Response& response) {
        ServeFile(response, kStatusJs, sizeof kStatusJs, "text/javascript; charset=utf-8");
    });
    server.Get("/status.css", [](const httplib::Request&, httplib::Response& response) {
        ServeFile(response, kStatusCss, sizeof kStatusCss, "text/css; charset=utf-8");
    });
    server.Get("/api/status", [site, collector, &store](const httplib::Request&, httplib::Response& response) {
        // By default dump throws on invalid UTF-8; the replace handler puts a substitute character
        // there, so one bad text cannot cost the whole answer.
        const std::string body =
            StatusJsonOfViews(site, collector, store.Views(), store.Lines(), UnixNow())
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_content(body + "\n", "application/json");
    });
}

}  // namespace varnex::service
