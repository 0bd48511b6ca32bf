// A collector of many network lines that do not answer: its config checks,
// it comes up with a poller per line, serves its health and metrics, and
// stops on SIGTERM. Each line is opened by what it is, so there is no port
// number to run out of.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "service/ServeRig.h"
#include "support/TempDir.h"

using namespace varnex::test;

namespace {

constexpr int kWaitMs = 120000;  // generous: every wait ends as soon as its event came
// More lines than COM numbers; kept to a few hundred so that two loaded cores
// start them soon (a config of 1024 is checked, and was started by hand).
constexpr int kStartedLines = 300;
constexpr int kCheckedLines = 1024;

// Loopback ports that refuse every connection while the test holds them:
// bound, never listened on, so that nothing else can take them meanwhile.
class RefusingPorts {
public:
    explicit RefusingPorts(int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
                getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
                if (fd >= 0) close(fd);
                continue;
            }
            m_fds.push_back(fd);
            ports.push_back(ntohs(address.sin_port));
        }
    }
    ~RefusingPorts() {
        for (int fd : m_fds) close(fd);
    }
    RefusingPorts(const RefusingPorts&) = delete;
    RefusingPorts& operator=(const RefusingPorts&) = delete;

    std::vector<int> ports;

private:
    std::vector<int> m_fds;
};

// A line per port, the metrics on `metricsPort`.
std::string Config(const std::vector<int>& ports, int metricsPort) {
    std::string text = "site: lab\ncollector: host-a\nhost: " + std::string(VARNEX_SOURCE_DIR) + "\nlines:\n";
    for (size_t i = 0; i < ports.size(); ++i)
        text += "  - name: l" + std::to_string(i) + "\n    port: tcp://127.0.0.1:" + std::to_string(ports[i]) +
                "\n    table: upsnxr.ini\n    addresses: 1\n    every: 2s\n";
    text += "metrics:\n  listen: 127.0.0.1:" + std::to_string(metricsPort) + "\n";
    return text;
}

TEST(ServeScale, AConfigOfAThousandNetworkLinesChecks) {
    TempDir dir;
    // Checked, never connected to: any distinct port numbers do.
    std::vector<int> ports;
    for (int i = 0; i < kCheckedLines; ++i) ports.push_back(1 + i);
    Process check;
    ASSERT_TRUE(check.Start({VARNEX_CLI, "serve", "--check", "--config", dir.Write("serve.yaml", Config(ports, FreePort()))},
                            dir.path() + "/check.log"));
    ASSERT_EQ(0, check.Wait(kWaitMs)) << check.Log();
    EXPECT_NE(check.Log().find("line l" + std::to_string(kCheckedLines - 1) + ": port tcp://127.0.0.1:"),
              std::string::npos)
        << check.Log();
    EXPECT_NE(check.Log().find(std::to_string(kCheckedLines) + " lines"), std::string::npos) << check.Log();
}

TEST(ServeScale, ManySilentNetworkLinesStartServeAndStop) {
    TempDir dir;
    RefusingPorts dead(kStartedLines);
    ASSERT_EQ(dead.ports.size(), static_cast<size_t>(kStartedLines));
    const int metricsPort = FreePort();
    Process serve;
    ASSERT_TRUE(serve.Start({VARNEX_CLI, "serve", "--config", dir.Write("serve.yaml", Config(dead.ports, metricsPort))},
                            dir.path() + "/serve.log"));
    ASSERT_TRUE(WaitForPort(metricsPort, kWaitMs)) << serve.Log();
    const std::string last = "line=\"l" + std::to_string(kStartedLines - 1) + "\"";
    // Every line has a poller that tried its port: the last one's is reported closed.
    std::string body;
    EXPECT_TRUE(WaitUntil(
        [&] {
            return HttpGet(metricsPort, "/metrics", &body) == 200 &&
                   body.find("varnex_line_open{") != std::string::npos && body.find(last) != std::string::npos;
        },
        kWaitMs))
        << body;
    std::string health;
    EXPECT_EQ(200, HttpGet(metricsPort, "/healthz", &health)) << health << serve.Log();
    EXPECT_TRUE(serve.Running());
    serve.Signal(SIGTERM);
    EXPECT_EQ(0, serve.Wait(kWaitMs)) << serve.Log();
    EXPECT_EQ(serve.Log().find("cannot start"), std::string::npos) << serve.Log();
}

}  // namespace
