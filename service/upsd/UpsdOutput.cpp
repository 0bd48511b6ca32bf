/*
 * Turns the service config into listener options and ties the listener's life to the collector's
 * output calls. Make yields an output only when the section is enabled; constructing it prepares
 * the listener over the unit store, and Start then opens it. Stop also runs on destruction.
 */
#include "service/upsd/UpsdOutput.h"

#include "catalog/TypeCatalog.h"
#include "service/Log.h"

#ifndef VARNEX_VERSION
// Without a version from the build, the listener reports "varnex serve unknown".
#define VARNEX_VERSION "unknown"
#endif

namespace varnex::service {

upsd::ListenerOptions ListenerOptionsOf(const ServiceConfig& config) {
    upsd::ListenerOptions options;
    options.listen = config.upsd.listen;
    options.tableFolder = config.hostDir + "/config";
    options.isUpsType = catalog::IsUpsType;
    for (const UpsdUser& user : config.upsd.users) options.users.push_back({user.name, user.password, user.primary});
    options.version = std::string("varnex serve ") + VARNEX_VERSION;
    options.maxLineLength = static_cast<std::size_t>(config.upsd.maxLineLength);
    options.idleTimeoutMs = config.upsd.idleTimeoutMs;
    options.requestTimeoutMs = config.upsd.requestTimeoutMs;
    options.maxClients = static_cast<std::size_t>(config.upsd.maxClients);
    options.maxPendingOutput = static_cast<std::size_t>(config.upsd.maxPendingOutput);
    // Only kWarning goes to the warning log; every other severity is logged as information.
    options.log = [](upsd::Severity severity, const std::string& text) {
        if (severity == upsd::Severity::kWarning) LogWarning("UPS protocol: " + text);
        else LogInfo("UPS protocol: " + text);
    };
    return options;
}

std::unique_ptr<Output> UpsdOutput::Make(const ServiceConfig& config, const OutputNeeds& needs) {
    if (!config.upsd.enabled) return nullptr;
    return std::make_unique<UpsdOutput>(config, needs.store);
}

// The listener is given m_source, so m_source must stay declared before m_listener: it is then
// built first and destroyed last.
UpsdOutput::UpsdOutput(const ServiceConfig& config, const UnitStore& store)
    : m_config(config.upsd),
      m_hostDir(config.hostDir),
      m_source(store),
      m_listen(config.upsd.listen),
      m_listener(std::make_unique<upsd::Listener>(m_source, ListenerOptionsOf(config))) {}

UpsdOutput::~UpsdOutput() { Stop(); }

// `why` is written on failure only.
bool UpsdOutput::Start(std::string* why) {
    std::string reason;
    if (!m_listener->Start(&reason)) {
        *why = "UPS protocol listener on " + m_listen + ": " + reason;
        return false;
    }
    LogInfo("UPS protocol: listening on " + m_listen + " (port " + std::to_string(m_listener->Port()) + ")");
    return true;
}

// The table folder is derived from hostDir ("/a" gives "/a/config"), so a new hostDir counts as
// well as a changed section. Changes elsewhere in the config leave the listener running.
bool UpsdOutput::NeedsRestart(const ServiceConfig& next) const {
    return !(next.upsd == m_config) || next.hostDir != m_hostDir;
}

void UpsdOutput::Stop() {
    if (m_listener) m_listener->Stop();
}

}  // namespace varnex::service
