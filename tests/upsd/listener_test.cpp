// The listener on a loopback port: lines over TCP, and the bounds a client
// cannot get past.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>

#include "service/upsd/Listener.h"
#include "support/TempDir.h"
#include "upsd/FakeUnits.h"
#include "upsd/Programs.h"

using varnex::test::LineClient;
using varnex::upsd::Listener;
using varnex::upsd::ListenerOptions;

namespace {

// Runs a real Listener on the loopback address and talks to it as a client would, through
// LineClient over TCP. Each fixture test sets its limits in a ListenerOptions, passes it to Start
// and connects to the port the listener reports. The table and the healthy unit are in place
// before that, and as the last member the listener is destroyed first, while the units and the
// folder still exist. The tests cover the order of answers, the bounds on line length, idle time,
// clients and pending output, and the reasons given when listening fails.
class ListenerTest : public ::testing::Test {
protected:
    varnex::test::TempDir folder;
    varnex::test::FakeUnits units;
    std::unique_ptr<Listener> listener;

    void SetUp() override {
        folder.Write("fake.ini", varnex::test::kFakeTable);
        units.Put(varnex::test::HealthyFakeUnit("ups1"));
    }
    // Called by each test rather than by SetUp, so that the limits can be chosen first. A failed
    // assertion here leaves only this helper, not the test that called it.
    void Start(ListenerOptions options) {
        // Port 0 lets the system pick a free port, so tests running at the same time do not
        // collide; Port() then tells which one it was.
        options.listen = "127.0.0.1:0";
        options.tableFolder = folder.path();
        listener = std::make_unique<Listener>(units, options);
        std::string why;
        ASSERT_TRUE(listener->Start(&why)) << why;
        ASSERT_GT(listener->Port(), 0);
    }
};

TEST_F(ListenerTest, AnswersLinesSentTogetherInTheirOrder) {
    Start({});
    LineClient client(listener->Port());
    ASSERT_TRUE(client.Connected());
    // One send carries three requests and mixes CRLF with LF, so both line ends must split the
    // data.
    ASSERT_TRUE(client.Send("NETVER\r\nGET VAR ups1 ups.status\nGET VAR ups1 input.voltage\n"));
    EXPECT_EQ(client.ReadLine(), "1.3");
    EXPECT_EQ(client.ReadLine(), "VAR ups1 ups.status \"OL\"");
    EXPECT_EQ(client.ReadLine(), "VAR ups1 input.voltage \"230.4\"");
    EXPECT_EQ(client.Ask("LOGOUT"), "OK Goodbye");
    EXPECT_TRUE(client.WaitClosed());
}

TEST_F(ListenerTest, ALineTooLongIsRefusedAndTheNextOneAnswered) {
    ListenerOptions options;
    options.maxLineLength = 64;
    Start(options);
    LineClient client(listener->Port());
    // 13 characters and 100 more make 113, over the limit of 64.
    ASSERT_TRUE(client.Send("GET VAR ups1 " + std::string(100, 'x') + "\n"));
    EXPECT_EQ(client.ReadLine(), "ERR INVALID-ARGUMENT");
    // A line longer than several reads, its end arriving later.
    ASSERT_TRUE(client.Send(std::string(20000, 'y')));
    // No line end has been sent yet, so the refusal has to come as soon as the limit is passed.
    EXPECT_EQ(client.ReadLine(), "ERR INVALID-ARGUMENT");
    // The rest of the same long line must be dropped without a second error, or the next answer
    // read would not be 1.3.
    ASSERT_TRUE(client.Send(std::string(20000, 'y') + "\nNETVER\n"));
    EXPECT_EQ(client.ReadLine(), "1.3");
}

TEST_F(ListenerTest, AnIdleClientIsDisconnected) {
    ListenerOptions options;
    options.idleTimeoutMs = 200;
    Start(options);
    LineClient client(listener->Port());
    EXPECT_EQ(client.Ask("NETVER"), "1.3");
    EXPECT_TRUE(client.WaitClosed());
}

TEST_F(ListenerTest, ConnectionsBeyondTheLimitAreClosed) {
    ListenerOptions options;
    options.maxClients = 2;
    Start(options);
    LineClient a(listener->Port()), b(listener->Port());
    // An answer on both connections shows that the two places are taken before the third client
    // arrives.
    EXPECT_EQ(a.Ask("NETVER"), "1.3");
    EXPECT_EQ(b.Ask("NETVER"), "1.3");
    LineClient c(listener->Port());
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(a.Ask("NETVER"), "1.3");
}

// A client that sends without end and never reads holds up only itself.
TEST_F(ListenerTest, AFloodingClientDoesNotHoldUpTheOthers) {
    ListenerOptions options;
    options.maxPendingOutput = 64 * 1024;
    Start(options);
    LineClient flooder(listener->Port());
    ASSERT_TRUE(flooder.Connected());
    // Without this, send would block once the buffers are full, the thread would never look at
    // stop again and the join would hang.
    fcntl(flooder.fd(), F_SETFL, O_NONBLOCK);
    std::atomic<bool> stop{false};
    std::atomic<size_t> sent{0};
    std::thread flood([&] {
        std::string lines;
        for (int k = 0; k < 200; ++k) lines += "LIST VAR ups1\n";
        while (!stop) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // signal that ends the test process.
            const ssize_t n = send(flooder.fd(), lines.data(), lines.size(), MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
            else std::this_thread::yield();
        }
    });
    // Until the flooder's own buffers are full, and then some.
    ASSERT_TRUE(varnex::test::Eventually([&] { return sent.load() > 128u * 1024; }));
    for (int k = 0; k < 20; ++k) {
        // A new connection each round, so accepting clients is tested under the flood as well as
        // answering them.
        LineClient other(listener->Port());
        EXPECT_EQ(other.Ask("GET VAR ups1 battery.runtime"), "VAR ups1 battery.runtime \"720\"");
    }
    stop = true;
    flood.join();
}

TEST(ListenerStart, SaysWhyItCannotListen) {
    varnex::test::FakeUnits units;
    // The problem is a piece of the expected message, not the whole of it. Names under .invalid
    // are reserved and never resolve.
    const struct {
        const char* listen;
        const char* problem;
    } rows[] = {
        {"127.0.0.1:70000", "0 to 65535"}, {"127.0.0.1:http", "0 to 65535"}, {":3493", "names no host"},
        {"::1:3493", "[ ]"},               {"[::1", "[ ]"},                 {"127.0.0.1:", "no port"},
        {"no-such-host.invalid:3493", "no-such-host.invalid"},
    };
    for (const auto& r : rows) {
        ListenerOptions options;
        options.listen = r.listen;
        Listener listener(units, options);
        std::string why;
        EXPECT_FALSE(listener.Start(&why)) << r.listen;
        EXPECT_NE(why.find(r.problem), std::string::npos) << r.listen << ": " << why;
    }
    ListenerOptions first;
    first.listen = "127.0.0.1:0";
    Listener a(units, first);
    std::string why;
    ASSERT_TRUE(a.Start(&why)) << why;
    ListenerOptions second;
    // The first listener still holds this port, so the second one must fail to bind it.
    second.listen = "127.0.0.1:" + std::to_string(a.Port());
    Listener b(units, second);
    EXPECT_FALSE(b.Start(&why));
    EXPECT_NE(why.find("cannot listen on"), std::string::npos) << why;
}

}  // namespace
