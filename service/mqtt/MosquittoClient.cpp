#include "service/mqtt/MosquittoClient.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

namespace varnex::service {
namespace {

void InitLibrary() {
    static const int once = [] { return mosquitto_lib_init(); }();
    (void)once;
}

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

MosquittoClient::~MosquittoClient() {
    if (m_client != nullptr) mosquitto_destroy(m_client);
}

bool MosquittoClient::Setup(const MqttSession& session, Handler* handler, std::string* why) {
    InitLibrary();
    m_handler = handler;
    if (m_client == nullptr) m_client = mosquitto_new(session.clientId.c_str(), true, this);
    else mosquitto_reinitialise(m_client, session.clientId.c_str(), true, this);
    if (m_client == nullptr) {
        *why = "mqtt: cannot create the client";
        return false;
    }
    // The network loop is the caller's own thread: the client only queues
    // what other threads hand it, and that thread writes it.
    mosquitto_threaded_set(m_client, true);
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // A state message is one small packet: it goes out at once, not behind the broker's last ACK.
    mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    if (!session.username.empty() &&
        mosquitto_username_pw_set(m_client, session.username.c_str(), OrNull(session.password)) != MOSQ_ERR_SUCCESS) {
        *why = "mqtt: the username or password was refused by the client library";
        return false;
    }
    if (!session.caFile.empty()) {
        const int rc = mosquitto_tls_set(m_client, session.caFile.c_str(), nullptr, OrNull(session.certFile),
                                         OrNull(session.keyFile), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *why = std::string("mqtt: TLS setup failed: ") + mosquitto_strerror(rc);
            return false;
        }
    }
    if (!session.willTopic.empty())
        mosquitto_will_set(m_client, session.willTopic.c_str(), static_cast<int>(session.willPayload.size()),
                           session.willPayload.data(), 1, true);
    mosquitto_connect_callback_set(m_client, &MosquittoClient::OnConnect);
    mosquitto_disconnect_callback_set(m_client, &MosquittoClient::OnDisconnect);
    mosquitto_message_callback_set(m_client, &MosquittoClient::OnMessage);
    mosquitto_publish_callback_set(m_client, &MosquittoClient::OnPublish);
    return true;
}

std::string MosquittoClient::Connect(const std::string& host, int port, int keepaliveS) {
    const int rc = mosquitto_connect_async(m_client, host.c_str(), port, keepaliveS);
    return rc == MOSQ_ERR_SUCCESS ? "" : mosquitto_strerror(rc);
}

bool MosquittoClient::Loop(int timeoutMs, std::string* ended) {
    const int rc = mosquitto_loop(m_client, timeoutMs, 1);
    if (rc == MOSQ_ERR_SUCCESS) return true;
    ended->clear();
    // A refusal's reason came with the CONNACK.
    if (rc == MOSQ_ERR_CONN_REFUSED) return false;
    *ended = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    if (ended->empty() || *ended == "Unknown error.") *ended = "the connection ended (" + std::to_string(rc) + ")";
    return false;
}

bool MosquittoClient::Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int* id) {
    return mosquitto_publish(m_client, id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                             retain) == MOSQ_ERR_SUCCESS;
}

bool MosquittoClient::Subscribe(const std::string& filter, int qos) {
    return mosquitto_subscribe(m_client, nullptr, filter.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

bool MosquittoClient::Disconnect() { return mosquitto_disconnect(m_client) == MOSQ_ERR_SUCCESS; }

void MosquittoClient::OnConnect(mosquitto*, void* self, int rc) {
    auto* client = static_cast<MosquittoClient*>(self);
    client->m_handler->OnConnected(rc == 0 ? "" : std::string("the broker refused the connection: ") +
                                                      mosquitto_connack_string(rc));
}

void MosquittoClient::OnDisconnect(mosquitto*, void* self, int) {
    static_cast<MosquittoClient*>(self)->m_handler->OnDisconnected();
}

void MosquittoClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    const std::string topic = message->topic != nullptr ? message->topic : "";
    const std::string payload(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
    static_cast<MosquittoClient*>(self)->m_handler->OnMessage(topic, payload, message->retain);
}

void MosquittoClient::OnPublish(mosquitto*, void* self, int mid) {
    static_cast<MosquittoClient*>(self)->m_handler->OnPublished(mid);
}

}  // namespace varnex::service
