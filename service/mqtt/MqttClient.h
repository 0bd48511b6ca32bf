// The MQTT client the MQTT output talks to: one session with one broker at a
// time. MosquittoClient is the real one (libmosquitto); tests give their own.
// Threads: Setup, Connect, Loop and Disconnect are called by the output's
// network thread (Setup also by the one that starts it), Publish and
// Subscribe by any thread, never at once with Setup; the handler is called
// on the thread in Loop.
#pragma once
#include <string>

namespace varnex::service {

// Who the client is to the broker, and what the broker publishes for it when it is lost.
struct MqttSession {
    std::string clientId;
    std::string username;  // "" : none
    std::string password;  // "" : none
    std::string caFile;    // TLS when set
    std::string certFile;
    std::string keyFile;
    std::string willTopic;  // published retained at QoS 1 when the connection is lost
    std::string willPayload;
};

class MqttClient {
public:
    // What the client tells of its connection, from inside Loop.
    class Handler {
    public:
        virtual ~Handler() = default;
        // The broker's answer to the connect: `refusal` "" when it took it.
        virtual void OnConnected(const std::string& refusal) = 0;
        virtual void OnDisconnected() = 0;
        virtual void OnMessage(const std::string& topic, const std::string& payload, bool retain) = 0;
        // The broker took the message of that id (QoS 1 and 2).
        virtual void OnPublished(int id) = 0;
    };

    virtual ~MqttClient() = default;
    // A session afresh: what the client held of the last one (messages not
    // yet written, subscriptions) is dropped. False with `why` when the
    // session cannot be set up (credentials or TLS files refused).
    virtual bool Setup(const MqttSession& session, Handler* handler, std::string* why) = 0;
    // Begins connecting (the broker's answer comes in Loop); "" or why it cannot.
    virtual std::string Connect(const std::string& host, int port, int keepaliveS) = 0;
    // Runs the connection for up to `timeoutMs`. False once it has ended,
    // with `ended` saying why ("" when the broker refused it: OnConnected said why).
    virtual bool Loop(int timeoutMs, std::string* ended) = 0;
    // Hands a message to the client; false when it did not take it. `id` is
    // what OnPublished names once the broker has it.
    virtual bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int* id) = 0;
    virtual bool Subscribe(const std::string& filter, int qos) = 0;
    // Begins a clean DISCONNECT; false when there is no connection to end.
    virtual bool Disconnect() = 0;
};

}  // namespace varnex::service
