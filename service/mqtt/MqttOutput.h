// The MQTT output: one client (MqttClient) driven by a network thread of its
// own, which connects, and after every failure or loss waits 1, 2, 4 ... s (at
// most 30 s) and connects again, forever; and a worker thread that turns unit
// events into retained messages. Pollers only hand it unit keys, so polling
// never waits on the broker. Nothing is handed to the client while it is not
// connected, and what it held when a connection was lost is dropped with it:
// the worker keeps only which units have something new (their latest state is
// the store's), so an outage costs no memory, and on every connect the
// collector's status, each unit's current state and availability (and the
// discovery configs) are published once, so the broker's retained picture
// survives its restart. The collector's threads start and stop it (see
// Output); Connected and Problem may be called from any thread.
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
#include "service/Output.h"
#include "service/SetTarget.h"
#include "service/UnitStore.h"
#include "service/mqtt/MqttClient.h"
#include "service/mqtt/RetryWait.h"
#include "service/mqtt/SetMessage.h"
#include "service/mqtt/Topics.h"

namespace varnex::service {

class MqttOutput : public Output, private MqttClient::Handler {
public:
    // The output of the config's mqtt section; nullptr without one.
    static std::unique_ptr<Output> Make(const ServiceConfig& config, const OutputNeeds& needs);

    // Set commands go to `sets` (the collector), which must outlive the
    // output. It talks to the broker through `client` (none: libmosquitto)
    // and waits between attempts on `wait` (none: the clock).
    MqttOutput(const ServiceConfig& config, UnitStore& store, SetTarget& sets,
               std::unique_ptr<MqttClient> client = nullptr, std::unique_ptr<RetryWait> wait = nullptr);
    ~MqttOutput() override;
    MqttOutput(const MqttOutput&) = delete;
    MqttOutput& operator=(const MqttOutput&) = delete;

    // Creates the client and starts connecting; false with `why` when the
    // client cannot be set up (TLS files refused). A broker that does not
    // answer is not a failure: it is tried again and again.
    bool Start(std::string* why) override;
    // Publishes the results of sets still in hand (a set message not yet
    // handled is answered as rejected), every unit and the collector offline,
    // and closes the connection cleanly (waiting up to a second for the broker
    // to take the messages).
    void Stop() override;
    // Its section, the site or the collector's name changed.
    bool NeedsRestart(const ServiceConfig& next) const override;

    // True while a connection to the broker is up.
    bool Connected() const { return m_connected; }
    // "" while connected, else what is wrong: since when the broker has not
    // been reached, how often it was tried, and the last reason.
    std::string Problem() const override;

private:
    enum class JobKind { kState, kAvailability, kRemoved, kRepublish, kDiscovery, kSet, kPublish };
    struct Job {
        JobKind kind;
        UnitId unit;
        std::string topic;    // kSet: the set topic; kPublish: where to
        std::string payload;  // kSet: the value; kPublish: what
        bool retain = false;
    };

    void OnConnected(const std::string& refusal) override;
    void OnDisconnected() override;
    void OnMessage(const std::string& topic, const std::string& payload, bool retain) override;
    void OnPublished(int id) override;

    // Who the client is, its credentials and will (set up again after each reset).
    MqttSession Session() const;
    // The network thread: connect, run the connection until it ends, wait, again.
    void Run();
    // Ends one failed attempt or lost connection: drops what the client held, sets it up anew.
    void Reset();
    void NoteFailure(const std::string& reason);

    void Push(Job job);
    void Work();
    void Handle(const Job& job);
    // Publishes what is owed of each unit while the connection takes more.
    void Flush();
    bool CanPublish() const;
    void PublishState(const UnitId& unit, bool force);
    void PublishAvailability(const UnitId& unit);
    void PublishDiscovery(const UnitSnapshot& unit);
    void RunSet(const Job& job);
    // A set message received while stopping: answered, not run.
    void RefuseSet(const Job& job, const std::string& why);
    // The message id, or -1 when it was not handed to the client (not connected).
    int Publish(const std::string& topic, const std::string& payload, bool retain);

    ServiceConfig m_config;
    Topics m_topics;
    UnitStore& m_store;
    SetTarget& m_sets;
    SetIds m_setIds;  // the worker's own
    std::unique_ptr<MqttClient> m_client;
    std::unique_ptr<RetryWait> m_wait;
    // Held while the client is handed a message, and while it is reset.
    std::mutex m_clientMutex;
    int m_listener = 0;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_session{false};  // the attempt that ended had been connected
    // Messages handed to the client at QoS 1 or 2 that the broker has not acknowledged yet.
    std::atomic<int> m_inFlight{0};
    std::thread m_network;
    std::atomic<bool> m_leave{false};
    std::atomic<bool> m_disconnecting{false};
    // The connection's story, for the log and the health check.
    mutable std::mutex m_stateMutex;
    std::string m_lastFailure;
    std::string m_downSince;  // UTC time of the first failure of this outage
    int m_attempts = 0;       // failed attempts in this outage
    int m_retryInS = 0;
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    // The worker's own: what each unit is owed (its current state is read
    // from the store when it goes out, so this stays one entry per unit).
    struct Owed {
        bool state = false;
        bool force = false;  // even when unchanged (after a connect)
        bool availability = false;
        bool removed = false;
        std::vector<std::string> clear;  // retained topics to empty: a removed unit's discovery configs
    };
    std::map<UnitId, Owed> m_owed;
    // What was last published of each unit, and which units' discovery went out.
    std::map<UnitId, uint64_t> m_lastVersion;
    std::map<UnitId, std::vector<std::string>> m_discovered;
    // The units whose discovery topics of earlier versions were emptied.
    std::set<UnitId> m_formerCleared;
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
};

}  // namespace varnex::service
