// The MQTT client on libmosquitto (MQTT 3.1.1), driven by the caller's
// thread through Loop; its threads as MqttClient says.
//
// The library's own loop waits with select(), which cannot take a descriptor
// numbered FD_SETSIZE (1024) or more: a collector of a thousand lines holds
// that many. A connection on such a descriptor is waited on with poll and
// the library's read, write and housekeeping steps instead, woken by a
// descriptor of our own when another thread hands the client a message. The
// library cannot run its TLS handshake that way: a TLS connection on such a
// descriptor ends, with that reason, and is tried again.
#pragma once
#include <atomic>

#include "service/mqtt/MqttClient.h"

struct mosquitto;
struct mosquitto_message;

namespace varnex::service {

class MosquittoClient : public MqttClient {
public:
    MosquittoClient() = default;
    ~MosquittoClient() override;
    MosquittoClient(const MosquittoClient&) = delete;
    MosquittoClient& operator=(const MosquittoClient&) = delete;

    bool Setup(const MqttSession& session, Handler* handler, std::string* why) override;
    std::string Connect(const std::string& host, int port, int keepaliveS) override;
    bool Loop(int timeoutMs, std::string* ended) override;
    bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int* id) override;
    bool Subscribe(const std::string& filter, int qos) override;
    bool Disconnect() override;

private:
    static void OnConnect(mosquitto* client, void* self, int rc);
    static void OnDisconnect(mosquitto* client, void* self, int rc);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void OnPublish(mosquitto* client, void* self, int mid);

    // One wait on a descriptor select() cannot take; a libmosquitto code.
    int PollLoop(int socket, int timeoutMs);
    // Wakes a PollLoop in progress: a message was handed over.
    void Wake();

    mosquitto* m_client = nullptr;
    Handler* m_handler = nullptr;
    bool m_tls = false;
    int m_wakeFd = -1;                   // an eventfd, made at the first PollLoop
    std::atomic<bool> m_polling{false};  // a PollLoop runs the connection
};

}  // namespace varnex::service
