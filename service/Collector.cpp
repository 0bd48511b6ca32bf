#include "service/Collector.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "service/Log.h"
#include "service/UpsdOutput.h"
#include "service/metrics/MetricsServer.h"
#include "service/mqtt/MqttOutput.h"
#include "service/snmp/SnmpOutput.h"

namespace varnex::service {

Collector::Collector() = default;

Collector::~Collector() { Stop(); }

bool Collector::StartLine(const LineConfig& line, std::string* why) {
    m_store.AddLine(line);
    auto poller = std::make_unique<Poller>(line, m_store);
    if (!poller->Start(why)) return false;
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
    for (auto& poller : stopping) poller->Join();
}

const char* Collector::NameOf(Output output) {
    switch (output) {
        case Output::kMetrics:
            return "metrics";
        case Output::kMqtt:
            return "mqtt";
        case Output::kUpsd:
            return "upsd";
        case Output::kSnmp:
            return "snmp";
    }
    return "";
}

bool Collector::StartOutput(Output output, const ServiceConfig& config, std::string* why) {
    switch (output) {
        case Output::kMetrics: {
            if (!config.metrics.enabled) return true;
            auto metrics = std::make_unique<MetricsServer>(config, m_store, [this] { return Problems(); });
            if (!metrics->Start(why)) return false;
            m_metrics = std::move(metrics);
            return true;
        }
        case Output::kMqtt: {
            if (!config.mqtt.enabled) return true;
            auto mqtt = std::make_unique<MqttOutput>(config, m_store, *this);
            if (!mqtt->Start(why)) return false;
            std::lock_guard<std::mutex> lock(m_healthMutex);
            m_mqtt = std::move(mqtt);
            return true;
        }
        case Output::kUpsd: {
            if (!config.upsd.enabled) return true;
            auto upsd = std::make_unique<UpsdOutput>(config, m_store);
            if (!upsd->Start(why)) return false;
            m_upsd = std::move(upsd);
            return true;
        }
        case Output::kSnmp: {
            if (!config.snmp.enabled) return true;
            auto snmp = std::make_unique<SnmpOutput>(config, m_store);
            if (!snmp->Start(why)) return false;
            m_snmp = std::move(snmp);
            return true;
        }
    }
    return false;
}

void Collector::StopOutput(Output output) {
    switch (output) {
        case Output::kMetrics:
            if (m_metrics) m_metrics->Stop();
            m_metrics.reset();
            break;
        case Output::kMqtt: {
            if (m_mqtt) m_mqtt->Stop();
            std::lock_guard<std::mutex> lock(m_healthMutex);
            m_mqtt.reset();
            break;
        }
        case Output::kUpsd:
            if (m_upsd) m_upsd->Stop();
            m_upsd.reset();
            break;
        case Output::kSnmp:
            if (m_snmp) m_snmp->Stop();
            m_snmp.reset();
            break;
    }
}

void Collector::StopOutputs() {
    StopOutput(Output::kSnmp);
    StopOutput(Output::kUpsd);
    StopOutput(Output::kMqtt);
    StopOutput(Output::kMetrics);
}

void Collector::NoteFailed(Output output, const std::string& why) {
    std::lock_guard<std::mutex> lock(m_healthMutex);
    m_failed[output] = why;
}

void Collector::NoteStarted(Output output) {
    std::lock_guard<std::mutex> lock(m_healthMutex);
    m_failed.erase(output);
}

void Collector::NameLines(const ServiceConfig& config) {
    std::lock_guard<std::mutex> lock(m_pollersMutex);
    m_stopping = false;
    m_lineNames.clear();
    for (const LineConfig& line : config.lines) m_lineNames.insert(line.name);
}

bool Collector::Start(const ServiceConfig& given, std::string* why) {
    const ServiceConfig& config = given;
    NameLines(config);
    {
        std::lock_guard<std::mutex> lock(m_outputsMutex);
        m_config = config;
        for (Output output : {Output::kMetrics, Output::kMqtt, Output::kUpsd, Output::kSnmp}) {
            if (!StartOutput(output, config, why)) {
                StopOutputs();
                return false;
            }
        }
    }
    for (const LineConfig& line : config.lines) {
        if (!StartLine(line, why)) {
            Stop();
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_retryMutex);
        m_retryStop = false;
    }
    m_retry = std::thread([this] { RetryFailed(); });
    m_loaded = true;
    LogInfo("polling " + std::to_string(config.lines.size()) + " line(s) of site " + config.site + " as " +
            config.collector);
    return true;
}

bool Collector::Reload(const ServiceConfig& given, std::string* why) {
    const ServiceConfig& config = given;
    std::vector<std::string> stop;
    std::vector<const LineConfig*> start;
    for (const LineConfig& old : m_config.lines) {
        auto kept = std::find_if(config.lines.begin(), config.lines.end(),
                                 [&](const LineConfig& l) { return l.name == old.name; });
        if (kept == config.lines.end() || *kept != old) stop.push_back(old.name);
    }
    for (const LineConfig& line : config.lines) {
        auto old = std::find_if(m_config.lines.begin(), m_config.lines.end(),
                                [&](const LineConfig& l) { return l.name == line.name; });
        if (old == m_config.lines.end() || *old != line) start.push_back(&line);
    }
    std::lock_guard<std::mutex> outputs(m_outputsMutex);
    // Each output restarts when its own part changed, or when it is not
    // running because it failed to start: the others run on untouched.
    std::map<Output, bool> failedBefore;
    {
        std::lock_guard<std::mutex> lock(m_healthMutex);
        for (const auto& f : m_failed) failedBefore[f.first] = true;
    }
    const bool namesChanged = config.site != m_config.site || config.collector != m_config.collector;
    std::vector<Output> restart;
    if (namesChanged || !(config.metrics == m_config.metrics) || failedBefore[Output::kMetrics])
        restart.push_back(Output::kMetrics);
    if (namesChanged || !(config.mqtt == m_config.mqtt) || failedBefore[Output::kMqtt]) restart.push_back(Output::kMqtt);
    if (!(config.upsd == m_config.upsd) || config.hostDir != m_config.hostDir || failedBefore[Output::kUpsd])
        restart.push_back(Output::kUpsd);
    if (!(config.snmp == m_config.snmp) || config.hostDir != m_config.hostDir ||
        SnmpUpsNames(config) != SnmpUpsNames(m_config) || failedBefore[Output::kSnmp])
        restart.push_back(Output::kSnmp);
    // A set queued under the config that goes is not run under the new one;
    // answered now, its result still reaches the output that took it.
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        for (const auto& poller : m_pollers) poller.second->DropSets("the config was read again before the set ran");
    }
    for (Output output : restart) StopOutput(output);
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
    std::string said;
    auto say = [&](const std::string& what) { said += (said.empty() ? "" : ", ") + what; };
    bool anyFailed = false;
    for (Output output : {Output::kMetrics, Output::kMqtt, Output::kUpsd, Output::kSnmp}) {
        const bool restarted = std::find(restart.begin(), restart.end(), output) != restart.end();
        const bool enabled = output == Output::kMetrics ? config.metrics.enabled
                             : output == Output::kMqtt  ? config.mqtt.enabled
                             : output == Output::kUpsd  ? config.upsd.enabled
                                                        : config.snmp.enabled;
        if (!restarted) {
            if (enabled) say(std::string(NameOf(output)) + " kept running");
            continue;
        }
        std::string outputWhy;
        if (StartOutput(output, config, &outputWhy)) {
            NoteStarted(output);
            if (enabled) say(std::string(NameOf(output)) + (failedBefore[output] ? " started again" : " restarted"));
            else if (failedBefore[output]) say(std::string(NameOf(output)) + " no longer configured");
            continue;
        }
        NoteFailed(output, outputWhy);
        LogError(outputWhy + "; tried again within 1 s, then at most 30 s apart, and on every reload");
        say(std::string(NameOf(output)) + " failed to start");
        anyFailed = true;
        ok = false;
        *why = outputWhy;
    }
    if (anyFailed) {
        std::lock_guard<std::mutex> lock(m_retryMutex);
        ++m_retryGeneration;
    }
    m_retryWake.notify_all();
    const std::string text = "config read again: " + std::to_string(stop.size()) + " line(s) stopped, " +
                             std::to_string(start.size()) + " started, " +
                             std::to_string(config.lines.size() - start.size()) + " kept polling" +
                             (said.empty() ? "" : "; " + said);
    if (ok) LogInfo(text);
    else LogWarning(text);
    return ok;
}

void Collector::RetryFailed() {
    constexpr int kFirstS = 1;
    constexpr int kMaxS = 30;
    int delayS = kFirstS;
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(m_retryMutex);
    while (!m_retryStop) {
        if (m_retryGeneration != seen) {
            seen = m_retryGeneration;
            delayS = kFirstS;
        }
        bool failed;
        {
            std::lock_guard<std::mutex> health(m_healthMutex);
            failed = !m_failed.empty();
        }
        auto woken = [&] { return m_retryStop || m_retryGeneration != seen; };
        if (!failed) {
            m_retryWake.wait(lock, woken);
            continue;
        }
        if (m_retryWake.wait_for(lock, std::chrono::seconds(delayS), woken)) continue;
        lock.unlock();
        {
            std::lock_guard<std::mutex> outputs(m_outputsMutex);
            std::vector<std::pair<Output, std::string>> failing;
            {
                std::lock_guard<std::mutex> health(m_healthMutex);
                failing.assign(m_failed.begin(), m_failed.end());
            }
            for (const auto& f : failing) {
                std::string why;
                if (StartOutput(f.first, m_config, &why)) {
                    NoteStarted(f.first);
                    LogInfo(std::string(NameOf(f.first)) + ": started after failing to (" + f.second + ")");
                } else {
                    if (why != f.second) LogError(why + "; tried again at most 30 s apart");
                    NoteFailed(f.first, why);
                }
            }
        }
        lock.lock();
        delayS = std::min(delayS * 2, kMaxS);
    }
}

void Collector::StopRetrying() {
    {
        std::lock_guard<std::mutex> lock(m_retryMutex);
        m_retryStop = true;
    }
    m_retryWake.notify_all();
    if (m_retry.joinable()) m_retry.join();
}

void Collector::Stop() {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        for (const auto& poller : m_pollers) names.push_back(poller.first);
    }
    StopRetrying();
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        m_stopping = true;
    }
    StopLines(names);
    m_store.MarkAllOffline();
    {
        std::lock_guard<std::mutex> lock(m_outputsMutex);
        StopOutputs();
    }
    {
        std::lock_guard<std::mutex> lock(m_healthMutex);
        m_failed.clear();
    }
    m_loaded = false;
}

std::vector<std::string> Collector::Problems() const {
    std::vector<std::string> problems;
    if (!m_loaded) problems.push_back("no config is loaded");
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        for (const auto& poller : m_pollers)
            if (!poller.second->Healthy()) problems.push_back("line " + poller.first + ": its poller has stopped");
    }
    std::lock_guard<std::mutex> lock(m_healthMutex);
    for (const auto& failed : m_failed) {
        const std::string name = NameOf(failed.first);
        std::string why = failed.second;
        if (why.compare(0, name.size() + 2, name + ": ") == 0) why.erase(0, name.size() + 2);
        problems.push_back(name + ": not running: " + why);
    }
    if (m_mqtt) {
        const std::string problem = m_mqtt->Problem();
        if (!problem.empty()) problems.push_back(problem);
    }
    return problems;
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
