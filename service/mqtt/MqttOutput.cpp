#include "service/mqtt/MqttOutput.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "catalog/LineExchange.h"
#include "service/Log.h"
#include "service/UnitJson.h"
#include "service/RenderedUnit.h"
#include "service/mqtt/Discovery.h"
#include "service/mqtt/MosquittoClient.h"

namespace varnex::service {
namespace {

constexpr int kReconnectFirstS = 1;
constexpr int kReconnectMaxS = 30;
// How long one pass of the network loop waits for the socket; also how soon
// the thread sees that it is to leave.
constexpr int kLoopMs = 200;
// Messages handed to the client and not yet acknowledged, past which the
// worker holds back (what it owes each unit waits, one entry per unit): the
// bound on what the client buffers while a dead connection is not yet noticed.
constexpr int kMaxInFlight = 256;


double NowUnix() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

MqttOutput::MqttOutput(const ServiceConfig& config, UnitStore& store, SetTarget& sets,
                       std::unique_ptr<MqttClient> client, std::unique_ptr<RetryWait> wait)
    : m_config(config),
      m_topics(config),
      m_store(store),
      m_sets(sets),
      m_client(client ? std::move(client) : std::make_unique<MosquittoClient>()),
      m_wait(wait ? std::move(wait) : std::make_unique<ClockWait>()) {}

std::unique_ptr<Output> MqttOutput::Make(const ServiceConfig& config, const OutputNeeds& needs) {
    if (!config.mqtt.enabled) return nullptr;
    return std::make_unique<MqttOutput>(config, needs.store, needs.sets);
}

bool MqttOutput::NeedsRestart(const ServiceConfig& next) const {
    return next.site != m_config.site || next.collector != m_config.collector || !(next.mqtt == m_config.mqtt);
}

MqttOutput::~MqttOutput() { Stop(); }

MqttSession MqttOutput::Session() const {
    const MqttConfig& c = m_config.mqtt;
    // The will: the status goes offline, retained, when the connection is lost.
    return {c.clientId, c.username, c.password, c.caFile, c.certFile, c.keyFile, m_topics.Status(), "offline"};
}

bool MqttOutput::Start(std::string* why) {
    if (!m_client->Setup(Session(), this, why)) return false;

    m_listener = m_store.AddListener([this](UnitEvent event, const UnitId& unit) {
        Job job{JobKind::kState, unit, {}, {}, false};
        if (event == UnitEvent::kAvailability) job.kind = JobKind::kAvailability;
        if (event == UnitEvent::kRemoved) job.kind = JobKind::kRemoved;
        Push(std::move(job));
    });
    {
        std::lock_guard<std::mutex> lock(m_mailbox->mutex);
        m_mailbox->output = this;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_downSince = IsoTime(NowUnix());
        m_lastFailure = "not connected yet";
    }
    m_worker = std::thread([this] { Work(); });
    m_network = std::thread([this] { Run(); });
    return true;
}

void MqttOutput::Run() {
    const MqttConfig& c = m_config.mqtt;
    // An attempt whose CONNACK has not come by then is given up.
    const auto answerWithin = std::chrono::seconds(std::max(5, std::min(c.keepaliveS, kReconnectMaxS)));
    int delayS = kReconnectFirstS;
    while (!m_leave) {
        std::string failure;
        {
            std::lock_guard<std::mutex> lock(m_clientMutex);
            failure = m_client->Connect(c.host, c.port, c.keepaliveS);
        }
        if (failure.empty()) {
            const auto begun = std::chrono::steady_clock::now();
            const auto never = std::chrono::steady_clock::time_point::max();
            auto leaveBy = never;
            std::string ended;
            while (m_client->Loop(kLoopMs, &ended)) {
                const auto now = std::chrono::steady_clock::now();
                if (m_connected) delayS = kReconnectFirstS;
                else if (!m_leave && now - begun > answerWithin) {
                    failure = "no answer within " +
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(answerWithin).count()) +
                              " s";
                    break;
                }
                if (!m_leave) continue;
                // Leaving: a clean DISCONNECT is being written, given a moment.
                if (!m_disconnecting) break;
                if (leaveBy == never) leaveBy = now + std::chrono::seconds(2);
                if (now > leaveBy) break;
            }
            if (m_leave) break;
            // "" for a refusal: its reason came with the broker's answer.
            if (failure.empty()) failure = ended;
        }
        NoteFailure(failure);
        Reset();
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_retryInS = delayS;
        }
        m_wait->Wait(delayS);
        delayS = std::min(delayS * 2, kReconnectMaxS);
    }
}

void MqttOutput::NoteFailure(const std::string& reason) {
    m_connected = false;
    const bool wasUp = m_session.exchange(false);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (wasUp) {
        m_downSince = IsoTime(NowUnix());
        m_attempts = 0;
    }
    if (!reason.empty()) m_lastFailure = reason;
    const bool first = ++m_attempts == 1;
    if (first)
        LogWarning("mqtt: broker " + m_config.mqtt.host + ":" + std::to_string(m_config.mqtt.port) + " " +
                   (wasUp ? "lost" : "not reached") + " (" + m_lastFailure + "); trying again, at most " +
                   std::to_string(kReconnectMaxS) + " s apart");
}

void MqttOutput::Reset() {
    // What the client still holds (messages of the connection that ended) is
    // dropped with it: the next connection publishes the current picture.
    std::lock_guard<std::mutex> lock(m_clientMutex);
    m_connected = false;
    m_inFlight = 0;
    std::string why;
    if (!m_client->Setup(Session(), this, &why)) {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_lastFailure = why;
    }
}

std::string MqttOutput::Problem() const {
    if (m_connected) return "";
    std::lock_guard<std::mutex> lock(m_stateMutex);
    std::string text = "mqtt: not connected to " + m_config.mqtt.host + ":" + std::to_string(m_config.mqtt.port) +
                       " since " + m_downSince + " (" + m_lastFailure + ")";
    if (m_attempts > 0)
        text += ", " + std::to_string(m_attempts) + " attempt(s), the next within " + std::to_string(m_retryInS) + " s";
    return text;
}

void MqttOutput::Stop() {
    if (m_listener != 0) {
        m_store.RemoveListener(m_listener);
        m_listener = 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_mailbox->mutex);
        m_mailbox->output = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop && !m_worker.joinable()) return;
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
    if (m_connected) {
        {
            std::lock_guard<std::mutex> lock(m_publishMutex);
            m_stopping = true;
        }
        for (const UnitId& unit : m_store.UnitIds()) Publish(m_topics.Availability(unit.line, unit.address), "offline", true);
        const int last = Publish(m_topics.Status(), "offline", true);
        std::unique_lock<std::mutex> lock(m_publishMutex);
        m_published.wait_for(lock, std::chrono::seconds(1), [&] { return last < 0 || m_done.count(last) != 0; });
    }
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        if (m_connected) m_disconnecting = m_client->Disconnect();
        m_connected = false;
    }
    m_leave = true;
    m_wait->Cancel();
    if (m_network.joinable()) m_network.join();
}

void MqttOutput::OnConnected(const std::string& refusal) {
    if (!refusal.empty()) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_lastFailure = refusal;
        return;
    }
    int attempts;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        attempts = m_attempts;
        m_attempts = 0;
    }
    LogInfo("mqtt: connected to " + m_config.mqtt.host + ":" + std::to_string(m_config.mqtt.port) +
            (attempts > 0 ? " after " + std::to_string(attempts) + " failed attempt(s)" : ""));
    m_session = true;
    m_connected = true;
    Publish(m_topics.Status(), "online", true);
    m_client->Subscribe(m_topics.SetFilter(), 1);
    if (m_config.mqtt.discovery) m_client->Subscribe(m_topics.HomeAssistantStatus(), 1);
    Push({JobKind::kRepublish, {}, {}, {}, false});
}

void MqttOutput::OnDisconnected() {
    // The network thread notes why and connects again once the loop returns.
    m_connected = false;
}

void MqttOutput::OnPublished(int id) {
    if (m_config.mqtt.qos > 0 && m_inFlight.fetch_sub(1) == kMaxInFlight) {
        // Below the bound again: a worker holding back goes on (the lock
        // orders this with its wait).
        { std::lock_guard<std::mutex> lock(m_mutex); }
        m_wake.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_publishMutex);
    if (!m_stopping) return;
    m_done.insert(id);
    m_published.notify_all();
}

void MqttOutput::OnMessage(const std::string& topic, const std::string& payload, bool retain) {
    if (topic == m_topics.HomeAssistantStatus()) {
        if (payload == "online") Push({JobKind::kDiscovery, {}, {}, {}, false});
        return;
    }
    Push({JobKind::kSet, {}, topic, payload, retain});
}

// Called from several threads. Once m_stop is set, new jobs are dropped silently, since no worker
// will take them.
void MqttOutput::Push(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool MqttOutput::CanPublish() const { return m_connected && m_inFlight < kMaxInFlight; }

void MqttOutput::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty() || (!m_owed.empty() && CanPublish()); });
            if (m_stop) break;
            if (m_jobs.empty()) {
                lock.unlock();
                Flush();
                continue;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Handle(job);
    }
    // Every set taken gets its result: those in hand go out before the offline messages.
    std::deque<Job> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left.swap(m_jobs);
    }
    for (const Job& job : left) {
        if (job.kind == JobKind::kPublish) Publish(job.topic, job.payload, job.retain);
        if (job.kind == JobKind::kSet) RefuseSet(job, "the collector is stopping");
    }
}

void MqttOutput::Flush() {
    while (!m_owed.empty() && CanPublish()) {
        const UnitId unit = m_owed.begin()->first;
        const Owed owed = std::move(m_owed.begin()->second);
        m_owed.erase(m_owed.begin());
        if (owed.removed) {
            Publish(m_topics.Availability(unit.line, unit.address), "offline", true);
            Publish(m_topics.State(unit.line, unit.address), "", true);
            for (const std::string& topic : owed.clear) Publish(topic, "", true);
        }
        if (owed.state) PublishState(unit, owed.force);
        if (owed.availability) PublishAvailability(unit);
    }
}

int MqttOutput::Publish(const std::string& topic, const std::string& payload, bool retain) {
    // Not even queued while the connection is down: the client would keep it
    // (and every later one) until the next connection, and send it stale.
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (!m_connected) return -1;
    int mid = -1;
    if (!m_client->Publish(topic, payload, m_config.mqtt.qos, retain, &mid)) return -1;
    if (m_config.mqtt.qos > 0) ++m_inFlight;
    return mid;
}

void MqttOutput::PublishState(const UnitId& id, bool force) {
    // On change only: nothing to do (not even a copy) while the unit's
    // version is the one last published.
    const bool onChange = m_config.mqtt.onChangeOnly && !force;
    if (onChange) {
        auto last = m_lastVersion.find(id);
        if (last != m_lastVersion.end() && m_store.Version(id) == last->second) return;
    }
    // The payload as the unit's view holds it, rendered once for this state.
    const std::shared_ptr<const RenderedUnit> view = m_store.View(id);
    if (!view || view->unit.cycles == 0) return;
    const UnitSnapshot& unit = view->unit;
    if (onChange) m_lastVersion[id] = unit.version;
    Publish(m_topics.State(id.line, id.address), view->stateJson, true);
    // From an online unit only: its configs come from its current readings.
    if (m_config.mqtt.discovery && unit.online && m_discovered.count(id) == 0) PublishDiscovery(unit);
}

void MqttOutput::PublishAvailability(const UnitId& id) {
    const std::shared_ptr<const RenderedUnit> view = m_store.View(id);
    if (!view) return;
    Publish(m_topics.Availability(id.line, id.address), view->unit.online ? "online" : "offline", true);
}

void MqttOutput::PublishDiscovery(const UnitSnapshot& unit) {
    const UnitId id{unit.line, unit.address};
    auto line = std::find_if(m_config.lines.begin(), m_config.lines.end(),
                             [&](const LineConfig& l) { return l.name == unit.line; });
    if (line == m_config.lines.end()) return;
    std::vector<std::string>& sent = m_discovered[id];
    const auto configs = DiscoveryConfigs(m_topics, m_config.site, *line, unit, !m_config.mqtt.onChangeOnly);
    for (const auto& config : configs) {
        Publish(config.first, config.second, true);
        sent.push_back(config.first);
    }
    // Once a run: the per-signal sensors of earlier versions, where no config went now.
    if (!m_connected || !m_formerCleared.insert(id).second) return;
    for (const std::string& topic : FormerDiscoveryTopics(m_topics, m_config.site, unit))
        if (std::find(sent.begin(), sent.end(), topic) == sent.end()) Publish(topic, "", true);
}

void MqttOutput::RunSet(const Job& job) {
    std::string line, signal;
    int address = 0;
    if (!m_topics.ParseSet(job.topic, &line, &address, &signal)) return;
    if (!m_sets.PollsLine(line)) return;  // another collector's line
    if (job.payload.empty()) return;      // no command: a retained message being cleared
    // Answered on the topic it came on.
    const std::string resultTopic = job.topic + "/result";
    const double now = UnixNow();
    SetMessage message;
    std::string why;
    auto refuse = [&](const std::string& reason) {
        Publish(resultTopic, RejectedResult(message, reason), false);
        LogWarning("mqtt: set " + catalog::ShowBytes(signal) + " of " + line + "/" + std::to_string(address) +
                   " refused: " + catalog::ShowBytes(reason));
    };
    if (!ParseSetMessage(job.payload, now, &message, &why)) {
        refuse(why);
        return;
    }
    if (job.retain) {
        refuse("a retained set message is not run (it would run again on every connect)");
        return;
    }
    if (job.topic != m_topics.Set(line, address, signal)) {
        refuse("the address is written " + std::to_string(address) + " in topics");
        return;
    }
    if (!m_setIds.Take(message.id, message.expires, now, &why)) {
        refuse(why);
        return;
    }
    SetRequest request{line, address, signal, message.value, message.valueGiven, message.id, message.expires};
    auto done = [mailbox = m_mailbox, resultTopic, message](const SetResult& result) {
        std::lock_guard<std::mutex> lock(mailbox->mutex);
        if (mailbox->output != nullptr)
            mailbox->output->Push({JobKind::kPublish, {}, resultTopic, SetResultText(message, result), false});
    };
    if (!m_sets.SubmitSet(request, done, &why)) refuse(why);
}

void MqttOutput::RefuseSet(const Job& job, const std::string& why) {
    std::string line, signal;
    int address = 0;
    if (!m_topics.ParseSet(job.topic, &line, &address, &signal) || !m_sets.PollsLine(line) || job.payload.empty())
        return;
    SetMessage message;
    std::string ignored;
    ParseSetMessage(job.payload, UnixNow(), &message, &ignored);  // for the id and value it echoes
    Publish(job.topic + "/result", RejectedResult(message, why), false);
}

void MqttOutput::Handle(const Job& job) {
    switch (job.kind) {
        case JobKind::kState:
            m_owed[job.unit].state = true;
            break;
        case JobKind::kAvailability:
            m_owed[job.unit].availability = true;
            break;
        case JobKind::kRemoved: {
            Owed& owed = m_owed[job.unit];
            owed.removed = true;
            owed.state = owed.availability = false;
            auto sent = m_discovered.find(job.unit);
            if (sent != m_discovered.end()) {
                owed.clear.insert(owed.clear.end(), sent->second.begin(), sent->second.end());
                m_discovered.erase(sent);
            }
            m_lastVersion.erase(job.unit);
            break;
        }
        case JobKind::kRepublish:
        case JobKind::kDiscovery:
            // Everything again: after a reconnect the broker may have lost it,
            // and Home Assistant asks for it when it starts.
            m_discovered.clear();
            for (const UnitId& unit : m_store.UnitIds()) {
                Owed& owed = m_owed[unit];
                owed.state = owed.force = owed.availability = true;
            }
            break;
        case JobKind::kSet:
            RunSet(job);
            break;
        case JobKind::kPublish:
            Publish(job.topic, job.payload, job.retain);
            break;
    }
}

}  // namespace varnex::service
