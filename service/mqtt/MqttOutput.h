// The MQTT output: one libmosquitto client whose network thread reconnects
// forever with a capped back-off, and a thread of its own that turns unit
// events into retained messages. Pollers only hand it unit keys, so polling
// never waits on the broker. On every connect the collector's status, each
// unit's state and availability (and the discovery configs) are published
// again, so the broker's retained picture survives its restart.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service/Config.h"
#include "service/SetTarget.h"
#include "service/UnitStore.h"
#include "service/mqtt/SetMessage.h"
#include "service/mqtt/Topics.h"

struct mosquitto;
struct mosquitto_message;

namespace varnex::service {

class MqttOutput {
public:
    // Set commands go to `sets` (the collector), which must outlive the output.
    MqttOutput(const ServiceConfig& config, UnitStore& store, SetTarget& sets);
    ~MqttOutput();
    MqttOutput(const MqttOutput&) = delete;
    MqttOutput& operator=(const MqttOutput&) = delete;

    // Creates the client and starts connecting; false with `why` when the
    // client cannot be set up (TLS files refused). A broker that does not
    // answer is not a failure: it is tried again and again.
    bool Start(std::string* why);
    // Publishes the results of sets still in hand (a set message not yet
    // handled is answered as rejected), every unit and the collector offline,
    // and closes the connection cleanly (waiting up to a second for the broker
    // to take the messages).
    void Stop();

private:
    enum class JobKind { kState, kAvailability, kRemoved, kRepublish, kDiscovery, kSet, kPublish };
    struct Job {
        JobKind kind;
        UnitId unit;
        std::string topic;    // kSet: the set topic; kPublish: where to
        std::string payload;  // kSet: the value; kPublish: what
        bool retain = false;
    };

    static void OnConnect(mosquitto* client, void* self, int rc);
    static void OnDisconnect(mosquitto* client, void* self, int rc);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void OnPublish(mosquitto* client, void* self, int mid);

    void Push(Job job);
    void Work();
    void Handle(const Job& job);
    void PublishState(const UnitId& unit, bool force);
    void PublishAvailability(const UnitId& unit);
    void PublishDiscovery(const UnitSnapshot& unit);
    void RunSet(const Job& job);
    // A set message received while stopping: answered, not run.
    void RefuseSet(const Job& job, const std::string& why);
    // The message id, or -1 when the library did not take it (not connected).
    int Publish(const std::string& topic, const std::string& payload, bool retain);

    ServiceConfig m_config;
    Topics m_topics;
    UnitStore& m_store;
    SetTarget& m_sets;
    SetIds m_setIds;  // the worker's own
    mosquitto* m_client = nullptr;
    int m_listener = 0;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_everConnected{false};
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    // The worker's own: what was last published of each unit, and which units' discovery went out.
    std::map<UnitId, std::string> m_lastSignature;
    std::map<UnitId, std::vector<std::string>> m_discovered;
    // Where a set's outcome goes: it may come after this output stopped (a
    // reload), so it goes through this and not through `this`.
    struct Mailbox {
        std::mutex mutex;
        MqttOutput* output = nullptr;
    };
    std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
    // While stopping: the ids of the messages the broker has taken.
    std::mutex m_publishMutex;
    std::condition_variable m_published;
    bool m_stopping = false;
    std::set<int> m_done;
    std::atomic<bool> m_loggedDown{false};
};

}  // namespace varnex::service
