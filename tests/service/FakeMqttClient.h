// A broker's client for the MQTT output's in-process tests: the test says
// whether connects are refused, taken or dropped and which messages come in;
// the fake notes every session, publish and subscription, and the waits the
// output asks for between attempts (each waits until the test lets it go).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "service/mqtt/MqttClient.h"
#include "service/mqtt/RetryWait.h"

namespace varnex::test {

struct Published {
    std::string topic;
    std::string payload;
    bool retain = false;
    int session = 0;  // which Setup it was handed under
};

// What the fake and its wait share with the test.
class FakeBroker {
public:
    enum class Answer { kRefuseSocket, kTake, kRefuseLogin, kSilent };

    void SetAnswer(Answer answer) { Change([&] { m_answer = answer; }); }
    // The connection in hand ends, as when the broker goes away.
    void Drop() { Change([&] { m_drop = true; }); }
    void Deliver(const std::string& topic, const std::string& payload, bool retain) {
        Change([&] { m_incoming.push_back({topic, payload, retain, 0}); });
    }
    // Lets `count` more waits between attempts end.
    void AllowWaits(int count) { Change([&] { m_allowed += count; }); }

    // Waits (generously) until `ready` holds of what the fake noted.
    bool WaitFor(const std::function<bool()>& ready) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), ready);
    }
    std::mutex& Mutex() { return m_mutex; }

    // Noted, read with Mutex() held or in WaitFor.
    std::vector<Published> published;
    std::vector<std::string> subscribed;
    std::vector<int> waits;  // the seconds of each wait asked for
    int sessions = 0;
    int connects = 0;
    int handedWhileDown = 0;  // messages handed while no connection was up
    bool connected = false;

private:
    friend class FakeMqttClient;
    friend class FakeRetryWait;
    template <typename F>
    void Change(F f) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            f();
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Answer m_answer = Answer::kTake;
    bool m_drop = false;
    bool m_connecting = false;
    std::deque<Published> m_incoming;
    std::vector<int> m_acks;
    int m_nextId = 1;
    int m_allowed = 0;
    bool m_cancelled = false;
};

class FakeMqttClient : public service::MqttClient {
public:
    explicit FakeMqttClient(FakeBroker& broker) : m_broker(broker) {}

    bool Setup(const service::MqttSession&, Handler* handler, std::string*) override {
        m_handler = handler;
        m_broker.Change([&] {
            ++m_broker.sessions;
            m_broker.connected = m_broker.m_connecting = false;
            m_broker.m_acks.clear();
        });
        return true;
    }
    std::string Connect(const std::string&, int, int) override {
        std::string refused;
        m_broker.Change([&] {
            ++m_broker.connects;
            if (m_broker.m_answer == FakeBroker::Answer::kRefuseSocket) refused = "Connection refused";
            else m_broker.m_connecting = true;
        });
        return refused;
    }
    bool Loop(int timeoutMs, std::string* ended) override {
        enum { kNothing, kConnected, kRefused, kDropped, kMessage } what = kNothing;
        Published message;
        std::vector<int> acks;
        {
            std::unique_lock<std::mutex> lock(m_broker.m_mutex);
            m_broker.m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
                return m_broker.m_drop || !m_broker.m_acks.empty() ||
                       (m_broker.m_connecting && m_broker.m_answer != FakeBroker::Answer::kSilent) ||
                       (m_broker.connected && !m_broker.m_incoming.empty());
            });
            acks.swap(m_broker.m_acks);
            if (m_broker.m_drop && (m_broker.connected || m_broker.m_connecting)) {
                what = kDropped;
                m_broker.connected = m_broker.m_connecting = false;
            } else if (m_broker.m_connecting && m_broker.m_answer == FakeBroker::Answer::kTake) {
                what = kConnected;
                m_broker.m_connecting = false;
                m_broker.connected = true;
            } else if (m_broker.m_connecting && m_broker.m_answer == FakeBroker::Answer::kRefuseLogin) {
                what = kRefused;
                m_broker.m_connecting = false;
            } else if (m_broker.connected && !m_broker.m_incoming.empty()) {
                what = kMessage;
                message = m_broker.m_incoming.front();
                m_broker.m_incoming.pop_front();
            }
            m_broker.m_drop = false;
        }
        m_broker.m_changed.notify_all();
        for (int id : acks) m_handler->OnPublished(id);
        switch (what) {
            case kConnected:
                m_handler->OnConnected("");
                return true;
            case kRefused:
                m_handler->OnConnected("the broker refused the connection: not authorised");
                ended->clear();
                return false;
            case kDropped:
                m_handler->OnDisconnected();
                *ended = "the connection was lost";
                return false;
            case kMessage:
                m_handler->OnMessage(message.topic, message.payload, message.retain);
                return true;
            case kNothing:
                break;
        }
        if (m_disconnected) {
            *ended = "disconnected";
            return false;
        }
        return true;
    }
    bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int* id) override {
        m_broker.Change([&] {
            if (!m_broker.connected) ++m_broker.handedWhileDown;
            m_broker.published.push_back({topic, payload, retain, m_broker.sessions});
            *id = m_broker.m_nextId++;
            if (qos > 0) m_broker.m_acks.push_back(*id);
        });
        return true;
    }
    bool Subscribe(const std::string& filter, int) override {
        m_broker.Change([&] { m_broker.subscribed.push_back(filter); });
        return true;
    }
    bool Disconnect() override {
        m_disconnected = true;
        return true;
    }

private:
    FakeBroker& m_broker;
    Handler* m_handler = nullptr;
    std::atomic<bool> m_disconnected{false};
};

class FakeRetryWait : public service::RetryWait {
public:
    explicit FakeRetryWait(FakeBroker& broker) : m_broker(broker) {}
    void Wait(int seconds) override {
        std::unique_lock<std::mutex> lock(m_broker.m_mutex);
        m_broker.waits.push_back(seconds);
        m_broker.m_changed.notify_all();
        const int mine = static_cast<int>(m_broker.waits.size());
        m_broker.m_changed.wait(lock, [&] { return m_broker.m_cancelled || m_broker.m_allowed >= mine; });
    }
    void Cancel() override { m_broker.Change([&] { m_broker.m_cancelled = true; }); }

private:
    FakeBroker& m_broker;
};

}  // namespace varnex::test
