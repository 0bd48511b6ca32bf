// The simulator on a pseudo-terminal: a client opening the comN link gets
// the model's answers, whole even when they come in pieces; the line needs
// no settings from the client; the link goes when the server stops.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/YdtFrame.h"
#include "platform/SerialHandle.h"
#include "sim/PtyServer.h"
#include "sim/models/BatteryAduModel.h"
#include "support/TempDir.h"
#include "support/YdtText.h"

namespace varnex::sim {
namespace {

namespace fs = std::filesystem;
constexpr int kPort = 7;

std::string Request(int address, const char* cid2) {
    return varnex::test::YdtRequest("20", "46", address, cid2, "01");
}

struct Received {
    std::string bytes;
    int chunks = 0;  // reads it took
};

// Bytes until a CR arrives or the time is up.
Received ReadAnswer(platform::SerialHandle& line, int timeoutMs = 3000) {
    Received got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.bytes.empty() || got.bytes.back() != '\r') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !line.WaitInput(static_cast<uint32_t>(left.count()))) break;
        char buffer[1024];
        int n = line.ReadQueued(buffer, sizeof buffer);
        if (n > 0) {
            got.bytes.append(buffer, static_cast<size_t>(n));
            ++got.chunks;
        }
    }
    return got;
}

// True once `ready` holds, false when `ms` passed first.
template <class Ready>
bool Within(int ms, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class SimPtyServer : public ::testing::Test {
protected:
    void SetUp() override { setenv("VARNEX_COM_DIR", m_folder.path().c_str(), 1); }
    void TearDown() override { unsetenv("VARNEX_COM_DIR"); }

    std::string Link() const { return m_folder.path() + "/com" + std::to_string(kPort); }

    // Opens the link as the library does; configured when asked.
    bool Connect(platform::SerialHandle& line, bool configure = true) {
        return line.Open(kPort) && (!configure || line.Configure(platform::LineSettings{}));
    }

    test::TempDir m_folder;
    BatteryAduModel m_model;
    PtyServer m_server{m_model, m_folder.path(), kPort};
};

TEST_F(SimPtyServer, ClientGetsTheModelsAnswer) {
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    EXPECT_TRUE(fs::is_symlink(Link()));
    EXPECT_EQ(fs::canonical(Link()).string(), m_server.TerminalPath());

    platform::SerialHandle line;
    ASSERT_TRUE(Connect(line));
    const std::string request = Request(3, "42");
    // Noise ahead of the frame and a frame written in two parts.
    ASSERT_EQ(line.Write("xx", 2), 2);
    ASSERT_EQ(line.Write(request.data(), 9), 9);
    ASSERT_EQ(line.Write(request.data() + 9, static_cast<int>(request.size()) - 9),
              static_cast<int>(request.size()) - 9);
    EXPECT_EQ(ReadAnswer(line).bytes, BuildYdtAnswer("20", 3, "46", "00", BatteryAduModel::AnalogInfo(3)));
    EXPECT_EQ(m_server.RequestsServed(), 1u);
}

TEST_F(SimPtyServer, LineIsRawWithoutTheClientsSettings) {
    // A line left cooked would turn the request's CR into LF (no request
    // ever ends) and echo bytes back.
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    platform::SerialHandle line;
    ASSERT_TRUE(Connect(line, false));
    const std::string request = Request(1, "47");
    ASSERT_EQ(line.Write(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    EXPECT_EQ(ReadAnswer(line).bytes, BuildYdtAnswer("20", 1, "46", "00", BatteryAduModel::ParameterInfo(1)));
}

TEST_F(SimPtyServer, AnswerInPiecesArrivesWhole) {
    Faults pieces;
    pieces.pieceSize = 50;
    pieces.pieceGapMs = 20;
    m_model.SetFaults(pieces);
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    platform::SerialHandle line;
    ASSERT_TRUE(Connect(line));
    const std::string request = Request(2, "42");
    ASSERT_EQ(line.Write(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    Received got = ReadAnswer(line);
    EXPECT_EQ(got.bytes, BuildYdtAnswer("20", 2, "46", "00", BatteryAduModel::AnalogInfo(2)));
    EXPECT_GT(got.chunks, 1);  // ten pieces 20 ms apart cannot come in one read
}

// At 4800 baud (8N1, 2.08 ms a character) the request of m bytes has crossed
// the line m * 2.08 ms after it was written; after a turnaround of 60 ms an
// answer of n bytes cannot be whole before (m + n) * 2.08 + 60 ms, and comes
// in many reads. The server counts the bytes each way.
TEST_F(SimPtyServer, APacedLineDeliversAtTheCharacterTime) {
    LinePacing pacing;
    pacing.baudRate = 4800;
    pacing.turnaroundMs = 60;
    EXPECT_EQ(pacing.BitsPerCharacter(), 10);
    PtyServer server(m_model, m_folder.path(), kPort + 1, pacing);
    ASSERT_TRUE(server.Start()) << server.Error();
    platform::SerialHandle line;
    ASSERT_TRUE(line.Open(kPort + 1) && line.Configure(platform::LineSettings{}));
    const std::string request = Request(1, "47");
    const std::string expected = BuildYdtAnswer("20", 1, "46", "00", BatteryAduModel::ParameterInfo(1));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(line.Write(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    Received got = ReadAnswer(line);
    const double tookMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(got.bytes, expected);
    EXPECT_GE(tookMs, 60 + (request.size() + expected.size()) * 10000.0 / 4800 - 2);
    EXPECT_GT(got.chunks, 5);
    EXPECT_EQ(server.BytesReceived(), request.size());
    EXPECT_EQ(server.BytesSent(), expected.size());

    LinePacing parity = pacing;
    parity.parity = true;
    EXPECT_EQ(parity.BitsPerCharacter(), 11);
    LinePacing twoStops = pacing;
    twoStops.stopBits = 2;
    EXPECT_NEAR(twoStops.CharacterMs(), 11000.0 / 4800, 1e-9);
    EXPECT_EQ(LinePacing{}.CharacterMs(), 0.0);
}

// The sent hook is told of each answer once its last byte is on the line:
// on a paced line not before the request and the answer have crossed it
// after the turnaround, with the request it answers; a late answer when it
// went out behind the next request; an address that stays silent not at all.
TEST_F(SimPtyServer, TheSentHookComesAfterTheAnswersLastByte) {
    LinePacing pacing;
    pacing.baudRate = 4800;
    pacing.turnaroundMs = 40;
    PtyServer server(m_model, m_folder.path(), kPort + 1, pacing);
    struct Sent {
        std::string request, answer;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex mutex;
    std::vector<Sent> sent;
    server.SetSentHook([&](const std::string& request, const std::string& answer,
                           std::chrono::steady_clock::time_point at) {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back({request, answer, at});
    });
    auto taken = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    };
    ASSERT_TRUE(server.Start()) << server.Error();
    platform::SerialHandle line;
    ASSERT_TRUE(line.Open(kPort + 1) && line.Configure(platform::LineSettings{}));
    auto exchange = [&](const std::string& request, int timeoutMs) {
        EXPECT_EQ(line.Write(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
        return ReadAnswer(line, timeoutMs).bytes;
    };

    const std::string request = Request(1, "47");
    const std::string expected = BuildYdtAnswer("20", 1, "46", "00", BatteryAduModel::ParameterInfo(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange(request, 3000), expected);
    ASSERT_TRUE(Within(10000, [&] { return !taken().empty(); }));
    const Sent first = taken()[0];
    EXPECT_EQ(first.request, request);
    EXPECT_EQ(first.answer, expected);
    const double wireMs = (request.size() + expected.size()) * pacing.CharacterMs() + pacing.turnaroundMs;
    const double tookMs = std::chrono::duration<double, std::milli>(first.at - start).count();
    EXPECT_GE(tookMs, wireMs - 2);

    EXPECT_EQ(exchange(Request(21, "42"), 300), "");  // silent: nothing to tell

    Faults late;
    late.late = true;
    m_model.SetFaults(2, late);
    const std::string lateRequest = Request(2, "47");
    EXPECT_EQ(exchange(lateRequest, 300), "");
    EXPECT_EQ(taken().size(), 1u);
    const std::string next = Request(3, "47");
    exchange(next, 3000);
    ASSERT_TRUE(Within(10000, [&] { return taken().size() >= 3; }));
    const std::vector<Sent> all = taken();
    EXPECT_EQ(all[1].request, lateRequest);
    EXPECT_EQ(all[1].answer, BuildYdtAnswer("20", 2, "46", "00", BatteryAduModel::ParameterInfo(2)));
    EXPECT_EQ(all[2].request, next);
    EXPECT_LE(all[1].at, all[2].at);
}

TEST_F(SimPtyServer, LineStaysUpBetweenClients) {
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    const std::string request = Request(4, "44");
    const std::string expected = BuildYdtAnswer("20", 4, "46", "00", BatteryAduModel::AlarmInfo(4));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        platform::SerialHandle line;
        ASSERT_TRUE(Connect(line));
        ASSERT_EQ(line.Write(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
        EXPECT_EQ(ReadAnswer(line).bytes, expected);
        ASSERT_TRUE(line.Close());
    }
    EXPECT_EQ(m_server.RequestsServed(), 3u);
}

TEST_F(SimPtyServer, SilentAddressGetsNothing) {
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    platform::SerialHandle line;
    ASSERT_TRUE(Connect(line));
    const std::string request = Request(21, "42");
    ASSERT_EQ(line.Write(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    EXPECT_EQ(ReadAnswer(line, 300).bytes, "");
    EXPECT_EQ(m_server.RequestsServed(), 1u);
}

TEST_F(SimPtyServer, StopRemovesTheLinkAndStartReplacesAStaleOne) {
    // What a killed server leaves: a link to a pseudo-terminal that is gone.
    fs::create_symlink("/dev/pts/999999", Link());
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    EXPECT_EQ(fs::canonical(Link()).string(), m_server.TerminalPath());
    m_server.Stop();
    EXPECT_FALSE(m_server.Running());
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));
    m_server.Stop();  // twice is harmless

    // Restartable.
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    EXPECT_TRUE(fs::is_symlink(Link()));
}

// A link that leads somewhere (a real port, another server's terminal) is
// left alone, or with leave taken over and put back when the server stops.
TEST_F(SimPtyServer, StartLeavesALiveLinkAloneUnlessAllowedAndPutsItBack) {
    for (const std::string& target : {std::string("/dev/null"), m_folder.path() + "/unplugged-adapter"}) {
        SCOPED_TRACE(target);
        fs::create_symlink(target, Link());
        EXPECT_FALSE(m_server.Start());
        EXPECT_NE(std::string::npos, m_server.Error().find(Link() + " is there already and points at " + target))
            << m_server.Error();
        EXPECT_EQ(target, fs::read_symlink(Link()).string());
        m_server.Stop();
        EXPECT_EQ(target, fs::read_symlink(Link()).string());

        m_server.AllowReplacingLink(true);
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        EXPECT_EQ(m_server.TerminalPath(), fs::canonical(Link()).string());
        m_server.Stop();
        EXPECT_EQ(target, fs::read_symlink(Link()).string());
        m_server.AllowReplacingLink(false);
        fs::remove(Link());
    }
}

// A link someone else put in the server's place meanwhile is not removed.
TEST_F(SimPtyServer, StopLeavesALinkThatIsNoLongerItsOwn) {
    ASSERT_TRUE(m_server.Start()) << m_server.Error();
    fs::remove(Link());
    fs::create_symlink("/dev/null", Link());
    m_server.Stop();
    EXPECT_EQ("/dev/null", fs::read_symlink(Link()).string());
}

TEST_F(SimPtyServer, StartLeavesAFileOfTheLinksNameAlone) {
    std::ofstream(Link()) << "mine";
    EXPECT_FALSE(m_server.Start());
    EXPECT_FALSE(m_server.Error().empty());
    EXPECT_FALSE(m_server.Running());
    EXPECT_TRUE(fs::is_regular_file(Link()));
}

// A server that is killed cannot remove its link, and the system soon gives
// its terminal's number to the next pseudo-terminal anyone opens. The link
// must then lead nowhere: a client still opening it (a collector reopening
// a gone line) would otherwise take another program's terminal, and that
// program's own open would find it held.
TEST_F(SimPtyServer, ALinkLeftByAKilledServerLeadsToNoOtherTerminal) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        BatteryAduModel model;
        PtyServer server(model, m_folder.path(), kPort);
        const char started = server.Start() ? 1 : 0;
        if (write(ready[1], &started, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char started = 0;
    const bool told = read(ready[0], &started, 1) == 1;
    close(ready[0]);
    std::error_code error;
    const std::string terminal = fs::canonical(Link(), error).string();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(told && started == 1) << "the server in the child did not start";
    ASSERT_EQ(0u, terminal.rfind("/dev/pts/", 0)) << terminal;
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(Link())));

    // The terminal goes once the system has let the killed server's side go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    struct stat st {};
    while (stat(terminal.c_str(), &st) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // New pseudo-terminals take the lowest free numbers: the freed one among them.
    std::vector<int> fds;
    for (int i = 0; i < 16; ++i) {
        int master = -1, side = -1;
        if (openpty(&master, &side, nullptr, nullptr, nullptr) != 0) break;
        fds.push_back(master);
        fds.push_back(side);
    }
    platform::SerialHandle line;
    const bool opened = line.Open(kPort);
    line.Close();
    for (int fd : fds) close(fd);
    EXPECT_FALSE(opened) << Link() << " led to a terminal after its server was killed";
}

}  // namespace
}  // namespace varnex::sim
