#include "service/mqtt/MosquittoClient.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
    if (m_wakeFd >= 0) close(m_wakeFd);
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
    m_tls = !session.caFile.empty();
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
    const int socket = mosquitto_socket(m_client);
    if (socket >= FD_SETSIZE && m_tls) {
        *ended = "the connection's descriptor (" + std::to_string(socket) +
                 ") is past what the MQTT library can wait on for TLS";
        return false;
    }
    const int rc = socket >= FD_SETSIZE ? PollLoop(socket, timeoutMs) : mosquitto_loop(m_client, timeoutMs, 1);
    if (rc == MOSQ_ERR_SUCCESS) return true;
    ended->clear();
    // A refusal's reason came with the CONNACK.
    if (rc == MOSQ_ERR_CONN_REFUSED) return false;
    *ended = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    if (ended->empty() || *ended == "Unknown error.") *ended = "the connection ended (" + std::to_string(rc) + ")";
    return false;
}

int MosquittoClient::PollLoop(int socket, int timeoutMs) {
    if (m_wakeFd < 0) m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_polling = true;
    pollfd waits[2] = {{socket, static_cast<short>(POLLIN | (mosquitto_want_write(m_client) ? POLLOUT : 0)), 0},
                       {m_wakeFd, POLLIN, 0}};
    const int ready = poll(waits, m_wakeFd >= 0 ? 2 : 1, timeoutMs < 0 ? 1000 : timeoutMs);
    if (ready < 0) return errno == EINTR ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ERRNO;
    if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const int rc = mosquitto_loop_read(m_client, 1);
        if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(m_client) < 0) return rc;
    }
    bool write = (waits[0].revents & POLLOUT) != 0;
    if (m_wakeFd >= 0 && (waits[1].revents & POLLIN) != 0) {
        uint64_t count = 0;
        (void)!read(m_wakeFd, &count, sizeof count);
        write = true;  // a message handed over since the wait began
    }
    if (write && mosquitto_socket(m_client) >= 0) {
        const int rc = mosquitto_loop_write(m_client, 1);
        if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(m_client) < 0) return rc;
    }
    return mosquitto_loop_misc(m_client);
}

void MosquittoClient::Wake() {
    if (!m_polling || m_wakeFd < 0) return;
    const uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof one);
}

bool MosquittoClient::Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int* id) {
    const bool taken = mosquitto_publish(m_client, id, topic.c_str(), static_cast<int>(payload.size()),
                                         payload.data(), qos, retain) == MOSQ_ERR_SUCCESS;
    Wake();
    return taken;
}

bool MosquittoClient::Subscribe(const std::string& filter, int qos) {
    const bool taken = mosquitto_subscribe(m_client, nullptr, filter.c_str(), qos) == MOSQ_ERR_SUCCESS;
    Wake();
    return taken;
}

bool MosquittoClient::Disconnect() {
    const bool begun = mosquitto_disconnect(m_client) == MOSQ_ERR_SUCCESS;
    Wake();
    return begun;
}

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
