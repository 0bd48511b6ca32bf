#include "service/Collector.h"

#include <algorithm>
#include <vector>

#include "service/Log.h"
#include "service/UpsdOutput.h"
#include "service/metrics/MetricsServer.h"
#include "service/mqtt/MqttOutput.h"

namespace varnex::service {

Collector::Collector(PortFolder& ports) : m_ports(ports) {}

Collector::~Collector() { Stop(); }

bool Collector::StartLine(const LineConfig& line, std::string* why) {
    if (!m_ports.Link(line, why)) return false;
    m_store.AddLine(line);
    auto poller = std::make_unique<Poller>(line, m_store);
    poller->Start();
    std::lock_guard<std::mutex> lock(m_pollersMutex);
    m_pollers[line.name] = std::move(poller);
    return true;
}

void Collector::StopLines(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<Poller>> stopping;
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        for (const std::string& name : names) {
            auto it = m_pollers.find(name);
            if (it == m_pollers.end()) continue;
            stopping.push_back(std::move(it->second));
            m_pollers.erase(it);
        }
    }
    // All told first, then waited for: the lines finish their exchanges side by side.
    for (auto& poller : stopping) poller->RequestStop();
    for (auto& poller : stopping) {
        poller->Join();
        m_ports.Unlink(poller->Config());
    }
}

bool Collector::StartOutputs(const ServiceConfig& config, std::string* why) {
    if (config.metrics.enabled) {
        m_metrics = std::make_unique<MetricsServer>(config, m_store, [this] { return Healthy(); });
        if (!m_metrics->Start(why)) {
            m_metrics.reset();
            return false;
        }
    }
    if (config.mqtt.enabled) {
        m_mqtt = std::make_unique<MqttOutput>(config, m_store, *this);
        if (!m_mqtt->Start(why)) {
            StopOutputs();
            return false;
        }
    }
    return true;
}

bool Collector::StartUpsd(const ServiceConfig& config, std::string* why) {
    if (!config.upsd.enabled) return true;
    m_upsd = std::make_unique<UpsdOutput>(config, m_store);
    if (!m_upsd->Start(why)) {
        m_upsd.reset();
        return false;
    }
    return true;
}

void Collector::StopUpsd() {
    if (m_upsd) m_upsd->Stop();
    m_upsd.reset();
}

void Collector::StopOutputs() {
    if (m_mqtt) m_mqtt->Stop();
    m_mqtt.reset();
    if (m_metrics) m_metrics->Stop();
    m_metrics.reset();
}

void Collector::NameLines(const ServiceConfig& config) {
    std::lock_guard<std::mutex> lock(m_pollersMutex);
    m_stopping = false;
    m_lineNames.clear();
    for (const LineConfig& line : config.lines) m_lineNames.insert(line.name);
}

bool Collector::Start(const ServiceConfig& given, std::string* why) {
    ServiceConfig config = given;
    if (!PortFolder::AssignNumbers(&config.lines, {}, why)) return false;
    m_config = config;
    NameLines(config);
    if (!StartOutputs(config, why)) return false;
    if (!StartUpsd(config, why)) {
        StopOutputs();
        return false;
    }
    for (const LineConfig& line : config.lines) {
        if (!StartLine(line, why)) {
            Stop();
            return false;
        }
    }
    m_loaded = true;
    LogInfo("polling " + std::to_string(config.lines.size()) + " line(s) of site " + config.site + " as " +
            config.collector);
    return true;
}

bool Collector::Reload(const ServiceConfig& given, std::string* why) {
    ServiceConfig config = given;
    if (!PortFolder::AssignNumbers(&config.lines, m_config.lines, why)) return false;
    std::vector<std::string> stop;
    std::vector<const LineConfig*> start;
    for (const LineConfig& old : m_config.lines) {
        auto kept = std::find_if(config.lines.begin(), config.lines.end(),
                                 [&](const LineConfig& l) { return l.name == old.name; });
        if (kept == config.lines.end() || *kept != old || kept->portNumber != old.portNumber) stop.push_back(old.name);
    }
    for (const LineConfig& line : config.lines) {
        auto old = std::find_if(m_config.lines.begin(), m_config.lines.end(),
                                [&](const LineConfig& l) { return l.name == line.name; });
        if (old == m_config.lines.end() || *old != line || old->portNumber != line.portNumber) start.push_back(&line);
    }
    const bool outputsChanged = config.site != m_config.site || config.collector != m_config.collector ||
                                !(config.mqtt == m_config.mqtt) || !(config.metrics == m_config.metrics);
    const bool upsdChanged = !(config.upsd == m_config.upsd) || config.hostDir != m_config.hostDir ||
                             (config.upsd.enabled && !m_upsd);  // one that could not bind before is tried again
    // A set queued under the config that goes is not run under the new one;
    // answered now, its result still reaches the output that took it.
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        for (const auto& poller : m_pollers) poller.second->DropSets("the config was read again before the set ran");
    }
    if (outputsChanged) StopOutputs();
    if (upsdChanged) StopUpsd();
    StopLines(stop);
    for (const std::string& name : stop) m_store.RemoveLine(name);
    m_config = config;
    NameLines(config);
    bool ok = true;
    for (const LineConfig* line : start) {
        std::string lineWhy;
        if (!StartLine(*line, &lineWhy)) {
            LogError("line " + line->name + ": " + lineWhy);
            ok = false;
            *why = lineWhy;
        }
    }
    if (outputsChanged && !StartOutputs(config, why)) ok = false;
    if (upsdChanged && !StartUpsd(config, why)) {
        LogError(*why);
        ok = false;
    }
    LogInfo("config read again: " + std::to_string(stop.size()) + " line(s) stopped, " + std::to_string(start.size()) +
            " started, " + std::to_string(config.lines.size() - start.size()) + " kept polling");
    return ok;
}

void Collector::Stop() {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        for (const auto& poller : m_pollers) names.push_back(poller.first);
    }
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        m_stopping = true;
    }
    StopLines(names);
    m_store.MarkAllOffline();
    StopUpsd();
    StopOutputs();
    m_loaded = false;
}

bool Collector::Healthy() const {
    if (!m_loaded) return false;
    std::lock_guard<std::mutex> lock(m_pollersMutex);
    for (const auto& poller : m_pollers)
        if (!poller.second->Healthy()) return false;
    return true;
}

bool Collector::PollsLine(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_pollersMutex);
    return m_lineNames.count(line) != 0;
}

bool Collector::SubmitSet(const SetRequest& request, SetDone done, std::string* why) {
    std::lock_guard<std::mutex> lock(m_pollersMutex);
    if (m_stopping) {
        *why = "the collector is stopping";
        return false;
    }
    auto it = m_pollers.find(request.line);
    if (it == m_pollers.end()) {
        *why = m_lineNames.count(request.line) != 0 ? "line " + request.line + " is starting; try again"
                                                    : "no line " + request.line;
        return false;
    }
    return it->second->SubmitSet(request, std::move(done), why);
}

}  // namespace varnex::service
