#include "service/mqtt/MqttOutput.h"

#include <mosquitto.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "service/Log.h"
#include "service/UnitJson.h"
#include "service/mqtt/Discovery.h"

namespace varnex::service {
namespace {

constexpr int kReconnectFirstS = 1;
constexpr int kReconnectMaxS = 30;

std::string Dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

void InitLibrary() {
    static const int once = [] { return mosquitto_lib_init(); }();
    (void)once;
}

}  // namespace

MqttOutput::MqttOutput(const ServiceConfig& config, UnitStore& store, SubmitSet submit)
    : m_config(config), m_topics(config), m_store(store), m_submit(std::move(submit)) {}

MqttOutput::~MqttOutput() {
    Stop();
    if (m_client != nullptr) mosquitto_destroy(m_client);
}

bool MqttOutput::Start(std::string* why) {
    InitLibrary();
    const MqttConfig& c = m_config.mqtt;
    m_client = mosquitto_new(c.clientId.c_str(), true, this);
    if (m_client == nullptr) {
        *why = "mqtt: cannot create the client";
        return false;
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!c.username.empty() &&
        mosquitto_username_pw_set(m_client, c.username.c_str(), c.password.empty() ? nullptr : c.password.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        *why = "mqtt: the username or password was refused by the client library";
        return false;
    }
    if (!c.caFile.empty()) {
        const int rc = mosquitto_tls_set(m_client, c.caFile.c_str(), nullptr,
                                         c.certFile.empty() ? nullptr : c.certFile.c_str(),
                                         c.keyFile.empty() ? nullptr : c.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *why = std::string("mqtt: TLS setup failed: ") + mosquitto_strerror(rc);
            return false;
        }
    }
    // The will: the status goes offline, retained, when the connection is lost.
    const std::string offline = "offline";
    mosquitto_will_set(m_client, m_topics.Status().c_str(), static_cast<int>(offline.size()), offline.data(), 1, true);
    mosquitto_reconnect_delay_set(m_client, kReconnectFirstS, kReconnectMaxS, true);
    mosquitto_connect_callback_set(m_client, &MqttOutput::OnConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttOutput::OnDisconnect);
    mosquitto_message_callback_set(m_client, &MqttOutput::OnMessage);
    mosquitto_publish_callback_set(m_client, &MqttOutput::OnPublish);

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
    m_worker = std::thread([this] { Work(); });
    const int rc = mosquitto_connect_async(m_client, c.host.c_str(), c.port, c.keepaliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        LogWarning("mqtt: broker " + c.host + ":" + std::to_string(c.port) + " not reached yet (" +
                   mosquitto_strerror(rc) + "); trying again");
        m_loggedDown = true;
    }
    if (mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS) {
        *why = "mqtt: cannot start the client's network thread";
        Stop();
        return false;
    }
    return true;
}

void MqttOutput::Stop() {
    if (m_client == nullptr) return;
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
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, false);
    m_connected = false;
}

void MqttOutput::OnConnect(mosquitto*, void* self, int rc) {
    auto* out = static_cast<MqttOutput*>(self);
    if (rc != 0) {
        if (!out->m_loggedDown)
            LogWarning(std::string("mqtt: the broker refused the connection: ") + mosquitto_connack_string(rc));
        out->m_loggedDown = true;
        return;
    }
    LogInfo("mqtt: connected to " + out->m_config.mqtt.host + ":" + std::to_string(out->m_config.mqtt.port));
    out->m_loggedDown = false;
    out->m_connected = true;
    out->m_everConnected = true;
    out->Publish(out->m_topics.Status(), "online", true);
    mosquitto_subscribe(out->m_client, nullptr, out->m_topics.SetFilter().c_str(), 1);
    if (out->m_config.mqtt.discovery)
        mosquitto_subscribe(out->m_client, nullptr, out->m_topics.HomeAssistantStatus().c_str(), 1);
    out->Push({JobKind::kRepublish, {}, {}, {}, false});
}

void MqttOutput::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* out = static_cast<MqttOutput*>(self);
    out->m_connected = false;
    if (rc != 0 && !out->m_loggedDown) {
        LogWarning("mqtt: connection to the broker lost; reconnecting (at most " + std::to_string(kReconnectMaxS) +
                   " s apart)");
        out->m_loggedDown = true;
    }
}

void MqttOutput::OnPublish(mosquitto*, void* self, int mid) {
    auto* out = static_cast<MqttOutput*>(self);
    std::lock_guard<std::mutex> lock(out->m_publishMutex);
    if (!out->m_stopping) return;
    out->m_done.insert(mid);
    out->m_published.notify_all();
}

void MqttOutput::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* out = static_cast<MqttOutput*>(self);
    const std::string topic = message->topic != nullptr ? message->topic : "";
    const std::string payload(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
    if (topic == out->m_topics.HomeAssistantStatus()) {
        if (payload == "online") out->Push({JobKind::kDiscovery, {}, {}, {}, false});
        return;
    }
    out->Push({JobKind::kSet, {}, topic, payload, message->retain});
}

void MqttOutput::Push(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void MqttOutput::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Handle(job);
    }
}

int MqttOutput::Publish(const std::string& topic, const std::string& payload, bool retain) {
    int mid = -1;
    const int rc = mosquitto_publish(m_client, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     m_config.mqtt.qos, retain);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

void MqttOutput::PublishState(const UnitId& id, bool force) {
    UnitSnapshot unit;
    if (!m_store.Snapshot(id, &unit) || unit.cycles == 0) return;
    if (m_config.mqtt.onChangeOnly && !force) {
        const std::string signature = UnitSignature(unit);
        std::string& last = m_lastSignature[id];
        if (signature == last) return;
        last = signature;
    }
    Publish(m_topics.State(id.line, id.address), Dump(UnitJson(unit)), true);
    // From an online unit only: its configs come from its current readings.
    if (m_config.mqtt.discovery && unit.online && m_discovered.count(id) == 0) PublishDiscovery(unit);
}

void MqttOutput::PublishAvailability(const UnitId& id) {
    UnitSnapshot unit;
    if (!m_store.Snapshot(id, &unit)) return;
    Publish(m_topics.Availability(id.line, id.address), unit.online ? "online" : "offline", true);
}

void MqttOutput::PublishDiscovery(const UnitSnapshot& unit) {
    std::vector<std::string>& sent = m_discovered[{unit.line, unit.address}];
    for (const auto& config : DiscoveryConfigs(m_topics, m_config.site, unit, !m_config.mqtt.onChangeOnly)) {
        Publish(config.first, config.second, true);
        sent.push_back(config.first);
    }
}

void MqttOutput::RunSet(const Job& job) {
    std::string line, signal;
    int address = 0;
    if (!m_topics.ParseSet(job.topic, &line, &address, &signal)) return;
    bool ours = false;
    for (const LineConfig& l : m_config.lines) ours = ours || l.name == line;
    if (!ours) return;  // another collector's line
    const std::string resultTopic = m_topics.SetResult(line, address, signal);
    auto refuse = [&](const std::string& why) {
        Publish(resultTopic, Dump({{"value", job.payload}, {"code", nullptr}, {"refused", true}, {"error", why}}), false);
        LogWarning("mqtt: set " + signal + " of " + line + "/" + std::to_string(address) + " refused: " + why);
    };
    if (job.retain) {
        refuse("a retained set message is not run (it would run again on every connect)");
        return;
    }
    std::string why;
    const std::string value = job.payload;
    auto done = [mailbox = m_mailbox, resultTopic, value](int code, const std::string& message) {
        nlohmann::json result = {{"value", value}, {"code", code}};
        result[code == 0 ? "result" : "error"] = message;
        std::lock_guard<std::mutex> lock(mailbox->mutex);
        if (mailbox->output != nullptr) mailbox->output->Push({JobKind::kPublish, {}, resultTopic, Dump(result), false});
    };
    if (!m_submit(line, address, signal, value, done, &why)) refuse(why);
}

void MqttOutput::Handle(const Job& job) {
    switch (job.kind) {
        case JobKind::kState:
            PublishState(job.unit, false);
            break;
        case JobKind::kAvailability:
            PublishAvailability(job.unit);
            break;
        case JobKind::kRemoved: {
            Publish(m_topics.Availability(job.unit.line, job.unit.address), "offline", true);
            Publish(m_topics.State(job.unit.line, job.unit.address), "", true);
            for (const std::string& topic : m_discovered[job.unit]) Publish(topic, "", true);
            m_discovered.erase(job.unit);
            m_lastSignature.erase(job.unit);
            break;
        }
        case JobKind::kRepublish:
        case JobKind::kDiscovery:
            // Everything again: after a reconnect the broker may have lost it,
            // and Home Assistant asks for it when it starts.
            m_discovered.clear();
            for (const UnitId& unit : m_store.UnitIds()) {
                PublishState(unit, true);
                PublishAvailability(unit);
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
