// The MQTT client of a collector that holds a thousand lines: its connection
// gets a descriptor numbered past what select() can wait on (FD_SETSIZE),
// and must still connect, receive and send, woken when another thread hands
// it a message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service/ServeRig.h"
#include "service/mqtt/MosquittoClient.h"
#include "support/TempDir.h"

using namespace varnex::service;
using namespace varnex::test;

namespace {

constexpr int kWaitMs = 20000;

struct Heard : MqttClient::Handler {
    std::atomic<bool> connected{false};
    std::atomic<int> messages{0};
    void OnConnected(const std::string& refusal) override { connected = refusal.empty(); }
    void OnDisconnected() override { connected = false; }
    void OnMessage(const std::string&, const std::string& payload, bool) override {
        if (payload == "from the broker") ++messages;
    }
    void OnPublished(int) override {}
};

// Descriptors held open so that the next one made is numbered `past` or more.
class DescriptorsTaken {
public:
    bool Take(int past) {
        for (;;) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) return false;
            m_fds.push_back(fd);
            if (fd >= past - 1) return true;
        }
    }
    ~DescriptorsTaken() {
        for (int fd : m_fds) close(fd);
    }

private:
    std::vector<int> m_fds;
};

TEST(MqttClient, ConnectsSendsAndReceivesOnADescriptorSelectCannotTake) {
    rlimit limit{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    const rlim_t wanted = FD_SETSIZE + 64;
    if (limit.rlim_cur < wanted) {
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
            GTEST_SKIP() << "this process may hold no more than " << limit.rlim_max << " descriptors";
        limit.rlim_cur = wanted;
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));
    }
    TempDir dir;
    Broker broker(dir.path());
    ASSERT_TRUE(broker.Start());
    Subscriber sub(dir.path(), broker.Port(), "high/#");
    ASSERT_TRUE(sub.Ok());

    DescriptorsTaken taken;
    ASSERT_TRUE(taken.Take(FD_SETSIZE + 8));
    MosquittoClient client;
    Heard heard;
    std::string why;
    MqttSession session;
    session.clientId = "high-descriptor";
    ASSERT_TRUE(client.Setup(session, &heard, &why)) << why;
    ASSERT_EQ("", client.Connect("127.0.0.1", broker.Port(), 5));

    std::atomic<bool> stop{false};
    std::string ended;
    std::atomic<bool> running{true};  // false once the loop has ended
    std::thread loop([&] {
        while (!stop && client.Loop(200, &ended)) {
        }
        running = false;
    });
    struct Joined {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joined() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } joined{stop, loop};
    EXPECT_TRUE(WaitUntil([&] { return heard.connected.load() || !running; }, kWaitMs)) << "never connected";
    ASSERT_TRUE(heard.connected) << ended;
    ASSERT_TRUE(client.Subscribe("back/#", 1));

    // Handed over by this thread while the loop waits: it must go out without waiting out the loop's wait.
    int id = 0;
    ASSERT_TRUE(client.Publish("high/state", "sent past the select limit", 1, false, &id));
    EXPECT_TRUE(sub.WaitFor(
        [](const std::vector<MqttMessage>& all) {
            for (const MqttMessage& m : all)
                if (m.topic == "high/state" && m.payload == "sent past the select limit") return true;
            return false;
        },
        kWaitMs));
    EXPECT_TRUE(WaitUntil(
        [&] {
            PublishMessage(broker.Port(), "back/1", "from the broker");
            return heard.messages.load() > 0;
        },
        kWaitMs))
        << "nothing received";
}

}  // namespace
