// The MQTT output against a fake client: its back-off between attempts, the
// picture it owes the broker on every connect, and what it makes of set
// messages. (The same output against a real mosquitto: serve_e2e_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "service/UnitStore.h"
#include "service/UpsLine.h"
#include "service/mqtt/MqttOutput.h"
#include "service/FakeMqttClient.h"

using namespace varnex::service;
using varnex::test::FakeBroker;
using varnex::test::Published;

namespace {

const UnitStore::Exchanges kAnswered{1, 0, 0, 0};

// The collector's side of sets: the lines it polls, and what it does with a set.
class FakeSets : public SetTarget {
public:
    bool PollsLine(const std::string& line) const override { return line == "ups"; }
    bool SubmitSet(const SetRequest& request, SetDone done, std::string* why) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (!refusal.empty()) {
            *why = refusal;
            return false;
        }
        submitted.push_back(request);
        SetResult result;
        result.ran = true;
        result.exchanged = true;
        done(result);
        return true;
    }
    std::mutex mutex;
    std::string refusal;  // "" : every set is queued (and runs at once)
    std::vector<SetRequest> submitted;
};

struct Rig {
    FakeBroker broker;
    UnitStore store;
    FakeSets sets;
    ServiceConfig config;
    std::unique_ptr<MqttOutput> output;

    Rig() {
        config.site = "lab";
        config.collector = "a";
        config.mqtt.enabled = true;
        config.mqtt.host = "broker.test";
        config.mqtt.clientId = "varnex-a";
        LineConfig line = varnex::test::UpsLine({1, 2}, 60000, 100);
        line.sets = true;
        config.lines = {line};
        store.AddLine(line);
    }
    ~Rig() {
        if (output) output->Stop();
    }
    void Start() {
        output = std::make_unique<MqttOutput>(config, store, sets, std::make_unique<varnex::test::FakeMqttClient>(broker),
                                              std::make_unique<varnex::test::FakeRetryWait>(broker));
        std::string why;
        ASSERT_TRUE(output->Start(&why)) << why;
    }
    // The messages of one session on a topic.
    std::vector<Published> On(const std::string& topic, int session) {
        std::vector<Published> found;
        for (const Published& p : broker.published)
            if (p.topic == topic && p.session == session) found.push_back(p);
        return found;
    }
    bool Has(const std::string& topic, int session, const std::string& part) {
        for (const Published& p : On(topic, session))
            if (p.payload.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

// Refused attempts wait 1, 2, 4 ... s, at most 30 s apart; a connection that
// was up and is lost starts again from 1 s.
TEST(MqttOutput, ConnectsAgainWithBackOffThatStartsAfreshAfterAConnection) {
    Rig rig;
    rig.broker.SetAnswer(FakeBroker::Answer::kRefuseSocket);
    rig.Start();
    rig.broker.AllowWaits(7);
    ASSERT_TRUE(rig.broker.WaitFor([&] { return rig.broker.waits.size() == 8; }));
    {
        std::lock_guard<std::mutex> lock(rig.broker.Mutex());
        EXPECT_EQ(rig.broker.waits, (std::vector<int>{1, 2, 4, 8, 16, 30, 30, 30}));
        EXPECT_EQ(rig.broker.connects, 8);
        EXPECT_EQ(rig.broker.sessions, 9) << "each failed attempt drops the client's session";
    }
    EXPECT_FALSE(rig.output->Connected());
    const std::string problem = rig.output->Problem();
    EXPECT_NE(problem.find("mqtt: not connected to broker.test:1883"), std::string::npos) << problem;
    EXPECT_NE(problem.find("(Connection refused), 8 attempt(s), the next within 30 s"), std::string::npos) << problem;

    rig.broker.SetAnswer(FakeBroker::Answer::kTake);
    rig.broker.AllowWaits(1);
    ASSERT_TRUE(rig.broker.WaitFor([&] { return rig.broker.connected; }));
    ASSERT_TRUE(rig.broker.WaitFor([&] { return !rig.On("varnex/lab/a/status", rig.broker.sessions).empty(); }));
    EXPECT_TRUE(rig.output->Connected());
    EXPECT_EQ(rig.output->Problem(), "");

    rig.broker.Drop();
    ASSERT_TRUE(rig.broker.WaitFor([&] { return rig.broker.waits.size() == 9; }));
    {
        std::lock_guard<std::mutex> lock(rig.broker.Mutex());
        EXPECT_EQ(rig.broker.waits.back(), 1) << "after a connection, the back-off starts again";
    }
    EXPECT_NE(rig.output->Problem().find("(the connection was lost), 1 attempt(s), the next within 1 s"),
              std::string::npos)
        << rig.output->Problem();
}

// A broker that refuses the login: the health check says what it answered.
TEST(MqttOutput, ARefusedLoginIsWhatTheProblemSays) {
    Rig rig;
    rig.broker.SetAnswer(FakeBroker::Answer::kRefuseLogin);
    rig.Start();
    ASSERT_TRUE(rig.broker.WaitFor([&] { return rig.broker.waits.size() == 1; }));
    const std::string problem = rig.output->Problem();
    EXPECT_NE(problem.find("(the broker refused the connection: not authorised)"), std::string::npos) << problem;
}

// On every connect: the status, and every unit's current state and
// availability, once each; nothing is handed to the client while down.
TEST(MqttOutput, EveryConnectPublishesTheCurrentPictureAndNothingGoesOutWhileDown) {
    Rig rig;
    const auto t0 = std::chrono::steady_clock::now();
    rig.store.RecordCycle({"ups", 1}, {{"cmd-1", 0, "220.5"}}, kAnswered, t0);
    rig.Start();
    ASSERT_TRUE(rig.broker.WaitFor([&] {
        const int s = rig.broker.sessions;
        return rig.Has("varnex/lab/ups/1/state", s, "220.5") && !rig.On("varnex/lab/ups/1/availability", s).empty() &&
               !rig.On("varnex/lab/ups/2/availability", s).empty();
    }));
    int first = 0;
    {
        std::lock_guard<std::mutex> lock(rig.broker.Mutex());
        first = rig.broker.sessions;
        EXPECT_EQ(rig.On("varnex/lab/a/status", first).front().payload, "online");
        EXPECT_TRUE(rig.On("varnex/lab/a/status", first).front().retain);
        EXPECT_EQ(rig.On("varnex/lab/ups/1/availability", first).front().payload, "online");
        EXPECT_EQ(rig.On("varnex/lab/ups/2/availability", first).front().payload, "offline");
        EXPECT_TRUE(rig.On("varnex/lab/ups/2/state", first).empty()) << "a unit never read has no state";
        EXPECT_NE(std::find(rig.broker.subscribed.begin(), rig.broker.subscribed.end(), "varnex/lab/+/+/set/+"),
                  rig.broker.subscribed.end());
    }

    // The broker goes away; the unit is read again meanwhile.
    rig.broker.Drop();
    ASSERT_TRUE(rig.broker.WaitFor([&] { return rig.broker.waits.size() == 1; }));
    rig.store.RecordCycle({"ups", 1}, {{"cmd-1", 0, "230.0"}}, kAnswered, std::chrono::steady_clock::now());
    rig.store.RecordCycle({"ups", 2}, {{"cmd-1", 0, "219.0"}}, kAnswered, std::chrono::steady_clock::now());
    rig.broker.AllowWaits(1);
    ASSERT_TRUE(rig.broker.WaitFor([&] {
        const int s = rig.broker.sessions;
        return s > first && rig.Has("varnex/lab/ups/1/state", s, "230") && rig.Has("varnex/lab/ups/2/state", s, "219") &&
               rig.Has("varnex/lab/ups/2/availability", s, "online") &&
               rig.Has("varnex/lab/ups/1/availability", s, "online") && rig.Has("varnex/lab/a/status", s, "online");
    }));
    std::lock_guard<std::mutex> lock(rig.broker.Mutex());
    EXPECT_EQ(rig.broker.handedWhileDown, 0);
    for (const Published& p : rig.broker.published)
        if (p.session > first) {
            EXPECT_EQ(p.payload.find("220.5"), std::string::npos) << "no state of before the outage after it: " << p.topic;
        }
}

// A set message is run only when it is well formed, not retained, for a line
// of this collector and spelled as the topics spell it; every other one for
// this collector's lines is answered "rejected" on its own result topic.
TEST(MqttOutput, SetMessagesAreRunOrRefusedOnTheirResultTopic) {
    struct Case {
        const char* what;
        const char* topic;
        std::string payload;
        bool retain;
        const char* refusal;  // of the collector's side
        bool runs;
        const char* answer;   // in the result; nullptr: no result at all
    };
    const auto body = [](const std::string& id) {
        return "{\"id\":\"" + id + "\",\"value\":\"22\",\"expires\":" +
               std::to_string(static_cast<long long>(UnixNow()) + 120) + "}";
    };
    const std::vector<Case> cases = {
        {"a good one", "varnex/lab/ups/1/set/cmd-9", body("r-1"), false, "", true, "\"result\":\"not sent\""},
        {"retained", "varnex/lab/ups/1/set/cmd-9", body("r-2"), true, "", false, "retained"},
        {"another spelling", "varnex/lab/ups/01/set/cmd-9", body("r-3"), false, "", false,
         "written 1"},
        {"not JSON", "varnex/lab/ups/1/set/cmd-9", "22", false, "", false, "\"result\":\"rejected\""},
        {"an id again", "varnex/lab/ups/1/set/cmd-9", body("r-1"), false, "", false, "\"result\":\"rejected\""},
        {"the collector refuses", "varnex/lab/ups/1/set/cmd-9", body("r-4"), false,
         "line ups is starting; try again", false, "line ups is starting"},
        {"another collector's line", "varnex/lab/other/1/set/cmd-9", body("r-5"), false, "", false,
         nullptr},
        {"an empty payload", "varnex/lab/ups/1/set/cmd-9", "", false, "", false, nullptr},
    };
    Rig rig;
    rig.Start();
    ASSERT_TRUE(rig.broker.WaitFor([&] { return rig.broker.connected && !rig.broker.subscribed.empty(); }));
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(rig.sets.mutex);
            rig.sets.refusal = c.refusal;
            rig.sets.submitted.clear();
        }
        size_t before;
        {
            std::lock_guard<std::mutex> lock(rig.broker.Mutex());
            before = rig.broker.published.size();
        }
        rig.broker.Deliver(c.topic, c.payload, c.retain);
        // A message that comes after it on the same path: once its result is
        // in, the case's own message has been handled (a result owed is in too).
        const std::string marker = body(std::string("m-") + c.what);
        rig.broker.Deliver("varnex/lab/ups/2/set/cmd-77", marker, true);
        ASSERT_TRUE(rig.broker.WaitFor([&] {
            bool marked = false, answered = c.answer == nullptr;
            for (size_t i = before; i < rig.broker.published.size(); ++i) {
                marked = marked || rig.broker.published[i].topic == "varnex/lab/ups/2/set/cmd-77/result";
                answered = answered || rig.broker.published[i].topic == std::string(c.topic) + "/result";
            }
            return marked && answered;
        })) << c.what;
        std::lock_guard<std::mutex> lock(rig.broker.Mutex());
        std::vector<Published> results;
        for (size_t i = before; i < rig.broker.published.size(); ++i)
            if (rig.broker.published[i].topic == std::string(c.topic) + "/result")
                results.push_back(rig.broker.published[i]);
        if (c.answer == nullptr) {
            EXPECT_TRUE(results.empty()) << c.what;
        } else {
            ASSERT_EQ(results.size(), 1u) << c.what;
            EXPECT_NE(results[0].payload.find(c.answer), std::string::npos) << c.what << ": " << results[0].payload;
            EXPECT_FALSE(results[0].retain) << c.what;
        }
        std::lock_guard<std::mutex> sets(rig.sets.mutex);
        ASSERT_EQ(rig.sets.submitted.size(), c.runs ? 1u : 0u) << c.what;
        if (c.runs) {
            EXPECT_EQ(rig.sets.submitted[0].line, "ups");
            EXPECT_EQ(rig.sets.submitted[0].address, 1);
            EXPECT_EQ(rig.sets.submitted[0].signal, "cmd-9");
            EXPECT_EQ(rig.sets.submitted[0].value, "22");
            EXPECT_EQ(rig.sets.submitted[0].id, "r-1");
        }
    }
}
