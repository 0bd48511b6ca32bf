// The MQTT client on libmosquitto (MQTT 3.1.1), driven by the caller's
// thread through Loop; its threads as MqttClient says.
#pragma once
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

    mosquitto* m_client = nullptr;
    Handler* m_handler = nullptr;
};

}  // namespace varnex::service
