// The collector's own connections that carry small answers send each write
// at once: its MQTT client's socket to the broker, a /metrics connection and
// a UPS-protocol client's connection, seen from inside the running
// collector (each socket is copied out of it by its descriptor number).
#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/ServeRig.h"
#include "sim/PtyServer.h"
#include "sim/models/BatteryAduModel.h"
#include "support/LineClient.h"
#include "support/TempDir.h"
#include "upsd/Programs.h"

namespace {

using varnex::test::Eventually;

constexpr int kWaitMs = 30000;  // generous: every wait ends as soon as its event came

int Port(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// A connected TCP socket of another process, its ports and whether it sends without delay.
struct PeerSocket {
    int localPort = 0;
    int remotePort = 0;
    bool noDelay = false;
};

// Every connected TCP socket `pid` holds, each copied out of it for a look;
// false (with *why) when the system does not let this process copy them.
bool ConnectedSockets(pid_t pid, std::vector<PeerSocket>* found, std::string* why) {
    found->clear();
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) {
        *why = std::string("pidfd_open: ") + std::strerror(errno);
        return false;
    }
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(folder.c_str());
    bool ok = fds != nullptr;
    while (ok) {
        const dirent* entry = readdir(fds);
        if (entry == nullptr) break;
        char target[64] = {};
        const std::string path = folder + "/" + entry->d_name;
        if (entry->d_name[0] == '.' || readlink(path.c_str(), target, sizeof target - 1) <= 0 ||
            std::strncmp(target, "socket:", 7) != 0)
            continue;
        const int fd = static_cast<int>(syscall(SYS_pidfd_getfd, process, std::atoi(entry->d_name), 0));
        if (fd < 0) {
            *why = std::string("pidfd_getfd: ") + std::strerror(errno);
            ok = false;
            break;
        }
        int type = 0, listening = 0, noDelay = 0;
        socklen_t size = sizeof type;
        sockaddr_storage local{}, remote{};
        socklen_t localSize = sizeof local, remoteSize = sizeof remote;
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size);
        size = sizeof listening;
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size);
        if (type == SOCK_STREAM && listening == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0 &&
            (local.ss_family == AF_INET || local.ss_family == AF_INET6)) {
            size = sizeof noDelay;
            getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size);
            found->push_back({Port(local), Port(remote), noDelay != 0});
        }
        close(fd);
    }
    if (fds != nullptr) closedir(fds);
    close(process);
    return ok;
}

TEST(CollectorSockets, EachConnectionWithSmallAnswersSendsWithoutDelay) {
    varnex::test::TempDir dir;
    dir.Write("com/.keep", "");
    varnex::sim::BatteryAduModel battery;
    varnex::sim::PtyServer line(battery, dir.path() + "/com", 1);
    ASSERT_TRUE(line.Start()) << line.Error();
    varnex::test::Broker broker(dir.path());
    ASSERT_TRUE(broker.Start());
    const int metricsPort = varnex::test::FreePort();
    const int upsdPort = varnex::test::FreePort();
    const std::string config =
        "site: lab\ncollector: host-a\nhost: " + std::string(VARNEX_SOURCE_DIR) +
        "\nlines:\n  - name: com1\n    port: 1\n    table: batteryadu.ini\n    addresses: 1\n    every: 200ms\n"
        "mqtt:\n  host: 127.0.0.1\n  port: " + std::to_string(broker.Port()) +
        "\nmetrics:\n  listen: 127.0.0.1:" + std::to_string(metricsPort) +
        "\nupsd:\n  listen: 127.0.0.1:" + std::to_string(upsdPort) + "\n";
    varnex::test::Process serve;
    ASSERT_TRUE(serve.Start({VARNEX_CLI, "serve", "--config", dir.Write("serve.yaml", config)},
                            dir.path() + "/serve.log", {{"VARNEX_COM_DIR", dir.path() + "/com"}}));
    ASSERT_TRUE(varnex::test::WaitForPort(metricsPort, kWaitMs)) << serve.Log();
    ASSERT_TRUE(varnex::test::WaitForPort(upsdPort, kWaitMs)) << serve.Log();

    // A kept-alive scrape and a UPS-protocol client stay connected while the sockets are looked at.
    varnex::test::LineClient http(metricsPort), ups(upsdPort);
    ASSERT_TRUE(http.Connected());
    ASSERT_TRUE(ups.Connected());
    ASSERT_TRUE(http.Send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(http.ReadLine().rfind("HTTP/1.1 200", 0), 0u) << "the scrape was answered";
    EXPECT_NE(ups.Ask("NETVER"), "") << "the UPS-protocol client was answered";

    struct Case {
        const char* what;
        std::function<bool(const PeerSocket&)> is;
    };
    const Case cases[] = {
        {"the MQTT client's socket to the broker", [&](const PeerSocket& s) { return s.remotePort == broker.Port(); }},
        {"a /metrics connection", [&](const PeerSocket& s) { return s.localPort == metricsPort; }},
        {"a UPS-protocol client's connection", [&](const PeerSocket& s) { return s.localPort == upsdPort; }},
    };
    std::vector<PeerSocket> sockets;
    std::string why;
    auto holdsAll = [&] {
        if (!ConnectedSockets(serve.Pid(), &sockets, &why)) return true;  // nothing more to wait for
        for (const Case& c : cases)
            if (std::none_of(sockets.begin(), sockets.end(), c.is)) return false;
        return true;
    };
    EXPECT_TRUE(Eventually(holdsAll)) << serve.Log();
    if (!why.empty()) GTEST_SKIP() << "cannot look at the collector's sockets: " << why;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = std::find_if(sockets.begin(), sockets.end(), c.is);
        ASSERT_NE(found, sockets.end());
        EXPECT_TRUE(found->noDelay);
    }
    serve.Stop();
    broker.Stop();
}

}  // namespace
