// How long a dead line's units still look alive: `varnex serve` polls a UPS
// line of two units (a `varnex sim` process, on its own or behind ser2net)
// and publishes to a mosquitto broker, /metrics and the UPS protocol. Each
// round kills the line (SIGKILL to the simulator, or ser2net stopped) and
// prints, per output, the time from the kill to the first sign of the unit
// offline: the availability topic reaching a subscriber, `varnex_unit_up 0`
// in a scrape, `ERR DATA-STALE` to a protocol client; then the same back to
// online once the line returns. Each output is checked every 10 ms.
//
//   varnex_bench_dead_line [--rounds 3] [--every 200] [--max-age 3000]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "service/ServeRig.h"
#include "support/Ser2net.h"
#include "support/TempDir.h"

using namespace varnex::test;
using Clock = std::chrono::steady_clock;

namespace {

// One GET VAR over a fresh connection to the listener; the answer line.
std::string AskUpsd(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return "";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string line;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char c = 0;
        while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    }
    close(fd);
    return line;
}

int UnitUp(int port, int address) {
    std::string body;
    if (HttpGet(port, "/metrics", &body) != 200) return -1;
    const std::string label = "address=\"" + std::to_string(address) + "\"} ";
    for (size_t at = body.find("varnex_unit_up{"); at != std::string::npos; at = body.find("varnex_unit_up{", at + 1)) {
        const size_t end = body.find('\n', at);
        const std::string row = body.substr(at, end - at);
        if (row.find(label) != std::string::npos) return std::atoi(row.c_str() + row.rfind(' ') + 1);
    }
    return -1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Times {
    double mqtt = -1, metrics = -1, ups = -1;
};

// Polls the three outputs for unit 1 until each shows `online` (or 60 s pass).
Times WaitFor(bool online, Clock::time_point from, Subscriber& live, size_t seen, int metricsPort, int upsdPort) {
    Times t;
    const std::string topic = "varnex/lab/ups/1/availability";
    while (Clock::now() - from < std::chrono::seconds(60) && (t.mqtt < 0 || t.metrics < 0 || t.ups < 0)) {
        const std::vector<MqttMessage> all = live.Messages();
        for (size_t i = seen; i < all.size() && t.mqtt < 0; ++i)
            if (all[i].topic == topic && all[i].payload == (online ? "online" : "offline")) t.mqtt = Ms(all[i].at - from);
        if (t.metrics < 0 && UnitUp(metricsPort, 1) == (online ? 1 : 0)) t.metrics = Ms(Clock::now() - from);
        if (t.ups < 0) {
            const std::string answer = AskUpsd(upsdPort, "GET VAR ups-1 ups.status\n");
            if (online ? answer.rfind("VAR ", 0) == 0 : answer == "ERR DATA-STALE") t.ups = Ms(Clock::now() - from);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3, everyMs = 200, maxAgeMs = 3000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (flag == "--rounds") rounds = value;
        else if (flag == "--every") everyMs = value;
        else if (flag == "--max-age") maxAgeMs = value;
    }
    TempDir dir;
    dir.Write("com/.keep", "");
    Broker broker(dir.path());
    if (!broker.Start()) {
        std::cerr << "mosquitto did not start\n";
        return 1;
    }
    Process sim;
    auto startSim = [&] {
        return sim.Start({VARNEX_CLI, "sim", "--type", "upsnxr.ini", "--port", "3", "--com-dir", dir.path() + "/com",
                          "--replace"},
                         dir.path() + "/sim.log") &&
               WaitUntil([&] { return sim.Log().find("listening on") != std::string::npos; }, 30000);
    };
    if (!startSim()) return 1;
    Ser2net deviceServer;
    deviceServer.Serve(dir.path() + "/com/com3", Ser2net::kRaw);
    if (!deviceServer.Start()) {
        std::cerr << deviceServer.Error() << "\n";
        return 1;
    }
    std::printf("kill of a line -> unit offline, and return -> online, per output (ms); period %d ms, max-age %d ms\n",
                everyMs, maxAgeMs);
    for (const bool behindServer : {false, true}) {
        const int metricsPort = FreePort(), upsdPort = FreePort();
        const std::string config =
            "site: lab\ncollector: bench\nhost: " + std::string(VARNEX_SOURCE_DIR) + "\nlines:\n  - name: ups\n    port: " +
            (behindServer ? deviceServer.Url(0) : std::string("3")) +
            "\n    table: upsnxr.ini\n    addresses: 1-2\n    every: " + std::to_string(everyMs) +
            "ms\n    max_age: " + std::to_string(maxAgeMs) + "ms\nmqtt:\n  host: 127.0.0.1\n  port: " +
            std::to_string(broker.Port()) + "\nmetrics:\n  listen: 127.0.0.1:" + std::to_string(metricsPort) +
            "\nupsd:\n  listen: 127.0.0.1:" + std::to_string(upsdPort) + "\n";
        Process serve;
        if (!serve.Start({VARNEX_CLI, "serve", "--config", dir.Write("serve.yaml", config)}, dir.path() + "/serve.log",
                         {{"VARNEX_COM_DIR", dir.path() + "/com"}}) ||
            !WaitForPort(metricsPort, 30000))
            return 1;
        Subscriber live(dir.path(), broker.Port(), "varnex/lab/ups/1/availability");
        const char* what = behindServer ? "ser2net stopped " : "simulator killed";
        std::vector<Times> down, up;
        for (int round = 0; round < rounds; ++round) {
            WaitFor(true, Clock::now(), live, 0, metricsPort, upsdPort);
            std::this_thread::sleep_for(std::chrono::milliseconds(maxAgeMs));  // settled, well past any re-probe
            size_t seen = live.Messages().size();
            const Clock::time_point kill = Clock::now();
            if (behindServer) {
                deviceServer.Stop();
            } else {
                sim.Signal(SIGKILL);
                sim.Wait(10000);
            }
            down.push_back(WaitFor(false, kill, live, seen, metricsPort, upsdPort));
            seen = live.Messages().size();
            const Clock::time_point back = Clock::now();
            if (!(behindServer ? deviceServer.Start() : startSim())) return 1;
            up.push_back(WaitFor(true, back, live, seen, metricsPort, upsdPort));
            std::printf("%s round %d: offline mqtt %7.0f  metrics %7.0f  ups %7.0f | online again mqtt %6.0f  "
                        "metrics %6.0f  ups %6.0f\n",
                        what, round + 1, down.back().mqtt, down.back().metrics, down.back().ups, up.back().mqtt,
                        up.back().metrics, up.back().ups);
        }
        serve.Stop();
    }
    deviceServer.Stop();
    sim.Stop();
    broker.Stop();
    return 0;
}
