// The listener on a loopback port: lines over TCP, and the bounds a client
// cannot get past.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/upsd/Listener.h"
#include "support/LineClient.h"
#include "support/TempDir.h"
#include "upsd/FakeUnits.h"
#include "upsd/Programs.h"
#include "support/Readings.h"

using varnex::test::LineClient;
using varnex::upsd::Listener;
using varnex::upsd::ListenerOptions;

namespace {

using Clock = std::chrono::steady_clock;

// A socket of the test's own, connected to the listener: for clients that
// misbehave in ways LineClient does not.
int RawClient(int port, int receiveBuffer = 0) {
    varnex::test::ConnectOptions options;
    options.receiveBuffer = receiveBuffer;
    return varnex::test::ConnectLoopback(port, options);
}

// The listener cut the connection off: a reset or a hang-up, seen without
// reading what the socket holds.
bool CutOff(int fd) {
    pollfd p{fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

// The process's soft limit of descriptors, put back when the test ends.
class DescriptorLimit {
public:
    DescriptorLimit() { getrlimit(RLIMIT_NOFILE, &m_saved); }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool Set(rlim_t soft) {
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        return setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    // No descriptor can be opened from here on (until Restore).
    bool Exhaust() {
        const int lowest = dup(0);  // the lowest number free now
        if (lowest < 0) return false;
        close(lowest);
        return Set(static_cast<rlim_t>(lowest));
    }
    void Restore() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

class ListenerTest : public ::testing::Test {
protected:
    varnex::test::TempDir folder;
    varnex::test::FakeUnits units;
    std::unique_ptr<Listener> listener;
    std::mutex logLock;
    std::vector<std::string> logged;

    bool LoggedWith(const std::string& words) {
        std::lock_guard<std::mutex> hold(logLock);
        for (const std::string& text : logged)
            if (text.find(words) != std::string::npos) return true;
        return false;
    }

    void SetUp() override {
        folder.Write("fake.ini", varnex::test::kFakeTable);
        units.Put(varnex::test::HealthyFakeUnit("ups1"));
    }
    // The listener's threads log into `logged`: they end before it goes.
    void TearDown() override { listener.reset(); }
    // What the listener serves: the fake units unless a test's fixture says otherwise.
    virtual const varnex::upsd::UpsSource& Source() const { return units; }
    void Start(ListenerOptions options) {
        options.listen = "127.0.0.1:0";
        options.tableFolder = folder.path();
        options.isUpsType = varnex::test::IsFakeUpsType;
        options.log = [this](varnex::upsd::Severity, const std::string& text) {
            std::lock_guard<std::mutex> hold(logLock);
            logged.push_back(text);
        };
        listener = std::make_unique<Listener>(Source(), options);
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

// A client that keeps its connection and asks once a minute (a home-automation
// integration's poll) never meets the default idle time. Its polls come a
// little over a minute apart: the next is timed from the end of the last, and
// the client's own work adds to it. Both scaled down by the same factor: the
// client waits 220 ms between polls, the listener its default idle time over
// 300 (an idle time of a minute would cut the client off at its second poll).
TEST_F(ListenerTest, AClientPollingEveryMinuteIsNeverCutOffByTheDefaultIdleTime) {
    constexpr int kScale = 300;                    // a minute becomes 200 ms
    constexpr int kPollMs = (60000 + 6000) / kScale;  // a minute and a tenth between polls
    ListenerOptions options;
    options.idleTimeoutMs = ListenerOptions{}.idleTimeoutMs / kScale;
    Start(options);
    LineClient client(listener->Port());
    for (int poll = 0; poll < 12; ++poll) {
        ASSERT_EQ(client.Ask("GET VAR ups1 ups.status"), "VAR ups1 ups.status \"OL\"") << "poll " << poll;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    EXPECT_EQ(listener->ClientCount(), 1u);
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

// The protocol's own client over texts that hold line ends, a NUL and a
// byte that is no UTF-8: it reads every variable, and the texts as one line.
TEST_F(ListenerTest, UpscReadsEveryVariableOfAUnitWhoseTextsHoldLineEnds) {
    const std::string upsc = varnex::test::FindProgram({"upsc"});
    if (upsc.empty()) GTEST_SKIP() << "upsc (nut-client) is not installed";
    folder.Write("fake.ini", std::string(varnex::test::kFakeTable) + "UpsVar=ups.serial\n");
    varnex::upsd::UnitReadings unit = varnex::test::HealthyFakeUnit("ups1");
    unit.description = "Hall 1\nUPS";
    unit.signals["cmd-6"] = varnex::test::CurrentReading(std::string("SN\n0042\r\0\xFF", 10));
    units.Put(unit);
    Start({});
    const std::string at = "ups1@127.0.0.1:" + std::to_string(listener->Port());
    std::string out;
    ASSERT_EQ(varnex::test::RunProgram({upsc, at}, &out), 0) << out;
    int variables = 0;
    std::string serial;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Its notes: that it runs without certificates, and that it drops each byte past ASCII.
        if (line.rfind("Init SSL", 0) == 0 || line.rfind("addchar:", 0) == 0) continue;
        ++variables;
        if (line.rfind("ups.serial: ", 0) == 0) serial = line.substr(12);
    }
    LineClient client(listener->Port());
    ASSERT_TRUE(client.Send("LIST VAR ups1\n"));
    int listed = -2;  // without BEGIN and END
    for (std::string line = client.ReadLine(); !line.empty(); line = line.rfind("END", 0) == 0 ? "" : client.ReadLine())
        ++listed;
    EXPECT_EQ(variables, listed) << out;
    EXPECT_EQ(variables, 11) << out;
    EXPECT_EQ(serial, "SN 0042  ") << out << "(the client drops the U+FFFD that stands for the byte 0xFF)";
    EXPECT_EQ(client.Ask("GET VAR ups1 ups.serial"), "VAR ups1 ups.serial \"SN 0042  \xEF\xBF\xBD\"");
    ASSERT_EQ(varnex::test::RunProgram({upsc, "-L", "127.0.0.1:" + std::to_string(listener->Port())}, &out), 0) << out;
    EXPECT_NE(out.find("ups1: Hall 1 UPS\n"), std::string::npos) << out;
}

// A byte now and then, and never the end of the line: the slot is not held
// for ever, and a newcomer gets in.
TEST_F(ListenerTest, ClientsThatNeverEndALineLoseTheirSlots) {
    ListenerOptions options;
    options.maxClients = 2;
    options.requestTimeoutMs = 500;
    Start(options);
    std::atomic<bool> stop{false};
    std::atomic<int> cutOff{0};
    std::vector<std::thread> slow;
    for (int k = 0; k < 2; ++k) {
        slow.emplace_back([&] {
            const int fd = RawClient(listener->Port());
            while (!stop && fd >= 0) {
                if (send(fd, "G", 1, MSG_NOSIGNAL) != 1 || CutOff(fd)) {
                    ++cutOff;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (fd >= 0) close(fd);
        });
    }
    ASSERT_TRUE(varnex::test::Eventually([&] { return listener->ClientCount() == 2 || cutOff > 0; }));
    EXPECT_TRUE(varnex::test::Eventually([&] { return cutOff == 2; })) << "a client sending a byte now and then kept its slot";
    LineClient newcomer(listener->Port());
    EXPECT_EQ(newcomer.Ask("NETVER"), "1.3");
    stop = true;
    for (std::thread& t : slow) t.join();
}

// A client that never reads is cut off once its answers stop being taken,
// within the idle time: one that keeps asking, and one that asked a lot at
// once and went quiet. The reset is seen at once (an end queued behind
// answers the client never reads would never reach it).
TEST_F(ListenerTest, AClientThatNeverReadsIsCutOffAfterTheIdleTime) {
    ListenerOptions options;
    options.idleTimeoutMs = 1000;
    Start(options);
    for (const bool keepsAsking : {true, false}) {
        SCOPED_TRACE(keepsAsking ? "keeps asking" : "asked at once");
        const Clock::time_point connected = Clock::now();
        const int fd = RawClient(listener->Port(), 4096);
        ASSERT_GE(fd, 0);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        if (!keepsAsking) {
            std::string lines;
            for (int k = 0; k < 400; ++k) lines += "LIST VAR ups1\n";
            ASSERT_EQ(send(fd, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
        }
        bool cut = false;
        EXPECT_TRUE(varnex::test::Eventually([&] {
            // Ten requests a second: the client is never silent.
            for (int k = 0; k < 10 && !cut; ++k) {
                const ssize_t sent = keepsAsking ? send(fd, "LIST VAR ups1\n", 14, MSG_NOSIGNAL) : 0;
                cut = CutOff(fd) || (sent < 0 && errno != EAGAIN);
                if (!cut) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return cut;
        })) << "still connected";
        const double seconds = std::chrono::duration<double>(Clock::now() - connected).count();
        std::printf("a client that never reads and %s was cut off %.1f s after it connected (idle time 1 s)\n",
                    keepsAsking ? "keeps asking" : "asked at once", seconds);
        EXPECT_TRUE(varnex::test::Eventually([&] { return listener->ClientCount() == 0; }));
        close(fd);
    }
    LineClient next(listener->Port());
    EXPECT_EQ(next.Ask("NETVER"), "1.3");
}

// A source whose LIST UPS waits at a gate and that notes how many LIST UPS
// answers were made by the time another client's request was answered.
class GatedUnits : public varnex::upsd::UpsSource {
public:
    std::vector<std::string> UpsNames() const override { return {"ups1"}; }
    bool Unit(const std::string& name, varnex::upsd::UnitReadings* out) const override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (name == "victim" && m_listsBeforeVictim < 0) m_listsBeforeVictim = m_lists;
        *out = varnex::test::HealthyFakeUnit(name);
        return true;
    }
    std::vector<varnex::upsd::UnitReadings> AllUnits() const override {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_lists;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_open; });
        return {varnex::test::HealthyFakeUnit("ups1")};
    }
    void WaitForFirstList() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_lists > 0; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    int ListsBeforeVictim() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_listsBeforeVictim;
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable int m_lists = 0;
    mutable int m_listsBeforeVictim = -1;
    bool m_open = false;
};

// The listener over the gated source; whatever a test leaves undone, the
// gate opens before the listener stops.
class GatedListenerTest : public ListenerTest {
protected:
    GatedUnits gated;
    const varnex::upsd::UpsSource& Source() const override { return gated; }
    void TearDown() override {
        gated.Open();
        listener.reset();
    }
};

// A thousand requests sent at once by one client are answered a turn at a
// time: a client that comes later is answered long before they are done.
TEST_F(GatedListenerTest, AClientIsAnsweredBetweenTheTurnsOfAFlooder) {
    // One client thread: the flooder and the later client share it, so the
    // later one is answered only because the flooder's turn ends.
    ListenerOptions options;
    options.threads = 1;
    Start(options);
    const int requests = 1000;
    LineClient flooder(listener->Port());
    std::string lines;
    for (int k = 0; k < requests; ++k) lines += "LIST UPS\n";
    std::thread send([&] { flooder.Send(lines); });
    gated.WaitForFirstList();  // the listener is inside the flooder's first request
    LineClient victim(listener->Port());
    ASSERT_TRUE(victim.Send("GET UPSDESC victim\n"));
    gated.Open();
    EXPECT_EQ(victim.ReadLine(), "UPSDESC victim \"Server room \\\"A\\\"\"");
    const int before = gated.ListsBeforeVictim();
    std::printf("the later client was answered after %d of the flooder's %d requests\n", before, requests);
    EXPECT_GE(before, 1);
    EXPECT_LT(before, 100);
    for (int k = 0; k < requests * 3; ++k) flooder.ReadLine();  // BEGIN, UPS, END each
    send.join();
}

// A crowd that connects while the listener is busy answering is queued by
// the system, as many as the listener serves, not left waiting to retry its
// handshake; once the listener is free it answers each of them.
TEST_F(GatedListenerTest, ACrowdConnectingWhileTheListenerIsBusyIsQueuedThenServed) {
    ListenerOptions options;
    options.maxClients = 48;
    Start(options);
    // Whatever fails below, the crowd is closed.
    struct Cleanup {
        std::vector<int> fds;
        ~Cleanup() {
            for (int fd : fds) close(fd);
        }
    } cleanup;
    std::vector<int>& fds = cleanup.fds;
    LineClient busy(listener->Port());
    ASSERT_TRUE(busy.Send("LIST UPS\n"));
    gated.WaitForFirstList();  // the listener takes no connection until the gate opens

    varnex::test::ConnectOptions handshakeLeftToFinish;
    handshakeLeftToFinish.nonBlocking = true;
    const int crowd = 40;
    for (int k = 0; k < crowd; ++k) {
        const int fd = varnex::test::ConnectLoopback(listener->Port(), handshakeLeftToFinish);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        fds.push_back(fd);
        // One after another: each handshake is done (or refused) before the next begins.
        pollfd p{fd, POLLOUT, 0};
        const bool connected = varnex::test::Eventually([&] { return poll(&p, 1, 0) == 1; });
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        ASSERT_TRUE(connected && error == 0) << "connection " << k + 1 << " of " << crowd << " was not taken";
    }
    gated.Open();
    for (int fd : fds) ASSERT_EQ(send(fd, "NETVER\n", 7, MSG_NOSIGNAL), 7);
    for (int fd : fds) {
        std::string answer;
        EXPECT_TRUE(varnex::test::Eventually([&] {
            char chunk[64];
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got > 0) answer.append(chunk, static_cast<size_t>(got));
            return answer.find('\n') != std::string::npos || got == 0;
        }));
        EXPECT_EQ(answer, "1.3\n");
    }
    for (int k = 0; k < 3; ++k) busy.ReadLine();  // BEGIN, UPS, END
}

// A failed login holds back that client's answers for the delay; the
// others are answered meanwhile.
TEST_F(ListenerTest, AFailedLoginHoldsBackOnlyItsOwnClient) {
    ListenerOptions options;
    options.users = {{"admin", "s3cret", true}};
    options.loginDelayMs = 1500;
    Start(options);
    LineClient guesser(listener->Port());
    EXPECT_EQ(guesser.Ask("USERNAME admin"), "OK");
    EXPECT_EQ(guesser.Ask("PASSWORD guess"), "OK");
    ASSERT_TRUE(guesser.Send("LOGIN ups1\nNETVER\n"));
    LineClient other(listener->Port());
    EXPECT_EQ(other.Ask("NETVER"), "1.3");
    pollfd p{guesser.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the refusal came at once";
    EXPECT_EQ(guesser.ReadLine(), "ERR ACCESS-DENIED");
    EXPECT_EQ(guesser.ReadLine(), "1.3");
    EXPECT_TRUE(LoggedWith("\"admin\" from 127.0.0.1 refused"));
}

// Clients served by different threads share one account of logins and of
// forced shutdowns: a primary's FSD on one is in the status another reads.
TEST_F(ListenerTest, ClientsOnOtherThreadsSeeTheLoginsAndTheForcedShutdown) {
    ListenerOptions options;
    options.users = {{"admin", "s3cret", true}};
    options.threads = 2;
    Start(options);
    LineClient primary(listener->Port());
    EXPECT_EQ(primary.Ask("NETVER"), "1.3");
    LineClient watcher(listener->Port());  // handed to the other thread: it has no client yet
    EXPECT_EQ(watcher.Ask("NETVER"), "1.3");
    EXPECT_EQ(primary.Ask("USERNAME admin"), "OK");
    EXPECT_EQ(primary.Ask("PASSWORD s3cret"), "OK");
    EXPECT_EQ(primary.Ask("LOGIN ups1"), "OK");
    EXPECT_EQ(watcher.Ask("GET NUMLOGINS ups1"), "NUMLOGINS ups1 1");
    ASSERT_TRUE(watcher.Send("LIST CLIENT ups1\n"));
    EXPECT_EQ(watcher.ReadLine(), "BEGIN LIST CLIENT ups1");
    EXPECT_EQ(watcher.ReadLine(), "CLIENT ups1 127.0.0.1");
    EXPECT_EQ(watcher.ReadLine(), "END LIST CLIENT ups1");
    EXPECT_EQ(primary.Ask("PRIMARY ups1"), "OK PRIMARY-GRANTED");
    EXPECT_EQ(primary.Ask("FSD ups1"), "OK FSD-SET");
    EXPECT_EQ(watcher.Ask("GET VAR ups1 ups.status"), "VAR ups1 ups.status \"FSD OL\"");
    EXPECT_EQ(primary.Ask("LOGOUT"), "OK Goodbye");
    EXPECT_TRUE(primary.WaitClosed());
    EXPECT_TRUE(varnex::test::Eventually([&] { return watcher.Ask("GET NUMLOGINS ups1") == "NUMLOGINS ups1 0"; }));
    EXPECT_TRUE(varnex::test::Eventually([&] { return listener->ClientCount() == 1; }));
}

// With the descriptor table full, a connection cannot be taken: it is closed
// with the spare descriptor rather than left to wake the listener for ever.
TEST_F(ListenerTest, AFullDescriptorTableClosesTheNewcomerAndServesAgainOnceFreed) {
    Start({});
    LineClient first(listener->Port());
    EXPECT_EQ(first.Ask("NETVER"), "1.3");
    const int late = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int later = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(late, 0);
    ASSERT_GE(later, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(listener->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    DescriptorLimit limit;
    ASSERT_TRUE(limit.Exhaust());
    for (int fd : {late, later}) {
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        char byte;
        EXPECT_TRUE(varnex::test::Eventually([&] { return CutOff(fd) || recv(fd, &byte, 1, MSG_DONTWAIT) == 0; }))
            << "a connection the listener could not take was left waiting";
    }
    EXPECT_EQ(first.Ask("NETVER"), "1.3") << "the clients it has are served on";
    limit.Restore();
    close(late);
    close(later);
    EXPECT_TRUE(LoggedWith("could not be taken"));
    LineClient again(listener->Port());
    EXPECT_EQ(again.Ask("NETVER"), "1.3");
}

TEST(ListenerStart, ServesAsManyClientsAsTheDescriptorLimitAllowsAndSaysSo) {
    varnex::test::FakeUnits units;
    std::vector<std::string> logged;
    ListenerOptions options;
    options.listen = "127.0.0.1:0";
    options.maxClients = 4096;
    options.log = [&](varnex::upsd::Severity, const std::string& text) { logged.push_back(text); };
    DescriptorLimit limit;
    const int lowest = dup(0);
    close(lowest);
    ASSERT_TRUE(limit.Set(static_cast<rlim_t>(lowest + 64)));
    {
        Listener listener(units, options);
        std::string why;
        ASSERT_TRUE(listener.Start(&why)) << why;
        EXPECT_LT(listener.ClientLimit(), 64u);
        EXPECT_GT(listener.ClientLimit(), 0u);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("max_clients 4096"), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find("LimitNOFILE"), std::string::npos) << logged[0];
    }
    ASSERT_TRUE(limit.Set(static_cast<rlim_t>(lowest + 8)));
    Listener starved(units, options);
    std::string why;
    EXPECT_FALSE(starved.Start(&why));
    EXPECT_NE(why.find("no descriptor is left for a client"), std::string::npos) << why;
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
