// Serves simulated devices on pseudo-terminals linked as <dir>/com<N> (a Wine
// prefix's dosdevices folder) for the Windows test host, and writes down each
// request they receive and the answer frame they give, in hex, so the test
// host can check the exact bytes.
//
//   wine_sim_host --dir DIR --requests FILE --ready FILE [--control DIR]
//                 [--ports MAP [--unserved PORT]...]
//                 PORT:TABLE[:DELAY_MS][:silent][:badsum][:tcp|:rfc2217] ...
//
// A device's answers wait DELAY_MS before their first byte; a silent device
// takes requests and never answers; a badsum device answers with CHKSUM
// digits that do not match its frame. A tcp or rfc2217 device is not linked
// into DIR: ser2net serves its terminal on a loopback port, raw or with the
// COM-PORT option, and the port map MAP (as VARNEX_PORTS names it) sends
// PORT there. Each unserved PORT is mapped to a loopback port nobody listens
// on. The ready file is written once every
// device is served; the program then serves until it gets SIGTERM or SIGINT,
// or its parent ends, and removes its links when it stops.
//
// With --control, a test takes a device away and brings it back: while the
// file gone<PORT> exists in the control folder, that device's terminal is
// closed and its link removed, and the file stopped<PORT> says so; when
// gone<PORT> goes, a new terminal is linked under the same name and
// stopped<PORT> goes too. The files gone-server and stopped-server do the
// same for ser2net as a whole: the server goes away and comes back on the
// same ports.
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/DeviceModel.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "support/Ser2net.h"
#include "support/TempDir.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// One line per request: "<port> <table> <request hex> <answer hex> <ms>", the
// answer "-" when the device says nothing, and <ms> the simulators' clock
// (CLOCK_MONOTONIC, milliseconds) when the request was taken.
class RequestLog {
public:
    explicit RequestLog(const std::string& path) : m_file(std::fopen(path.c_str(), "w")) {}
    ~RequestLog() {
        if (m_file != nullptr) std::fclose(m_file);
    }
    bool ok() const { return m_file != nullptr; }

    void Write(int port, const std::string& table, const std::string& request, const std::string& answer) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
        std::lock_guard<std::mutex> hold(m_lock);
        std::fprintf(m_file, "%d %s ", port, table.c_str());
        PutHex(request);
        std::fputc(' ', m_file);
        PutHex(answer);
        std::fprintf(m_file, " %.3f\n", ms);
        std::fflush(m_file);
    }

private:
    void PutHex(const std::string& bytes) {
        if (bytes.empty()) std::fputc('-', m_file);
        for (unsigned char c : bytes) std::fprintf(m_file, "%02X", c);
    }

    std::FILE* m_file;
    std::mutex m_lock;
};

// A model that notes each request and the answer its inner model gives. Its own
// faults are the delivery faults; the inner model keeps the frame faults.
class RecordingModel : public varnex::sim::DeviceModel {
public:
    RecordingModel(std::unique_ptr<varnex::sim::DeviceModel> inner, RequestLog& log, int port, std::string table)
        : m_inner(std::move(inner)), m_log(log), m_port(port), m_table(std::move(table)) {}

    varnex::sim::RequestFraming Framing() const override { return m_inner->Framing(); }

protected:
    std::string Answer(const std::string& request, const varnex::sim::Faults&) override {
        std::string answer = m_inner->Handle(request).frame;
        m_log.Write(m_port, m_table, request, answer);
        return answer;
    }

private:
    std::unique_ptr<varnex::sim::DeviceModel> m_inner;
    RequestLog& m_log;
    int m_port;
    std::string m_table;
};

enum class LineKind { kTerminal, kRaw, kRfc2217 };

struct Device {
    int port = 0;
    std::string table;
    int delayMs = 0;
    bool silent = false;
    bool badChecksum = false;
    LineKind line = LineKind::kTerminal;
};

// PORT:TABLE, then optionally a delay in milliseconds and/or "silent".
bool ParseDevice(const std::string& text, Device* device) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts[1].empty()) return false;
    device->port = std::atoi(parts[0].c_str());
    device->table = parts[1];
    for (size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] == "silent")
            device->silent = true;
        else if (parts[i] == "badsum")
            device->badChecksum = true;
        else if (parts[i] == "tcp")
            device->line = LineKind::kRaw;
        else if (parts[i] == "rfc2217")
            device->line = LineKind::kRfc2217;
        else if (!parts[i].empty() && parts[i].find_first_not_of("0123456789") == std::string::npos)
            device->delayMs = std::atoi(parts[i].c_str());
        else
            return false;
    }
    return device->port > 0 && device->port < 256;
}

// Takes `server` (a device's terminal, or ser2net) away while
// <control>/gone<name> exists, and brings it back when the file goes.
template <class Server>
void FollowControl(const std::string& control, const std::string& name, Server& server) {
    const std::string gone = control + "/gone" + name;
    const std::string stopped = control + "/stopped" + name;
    const bool wanted = access(gone.c_str(), F_OK) != 0;
    if (!wanted && server.Running()) {
        server.Stop();
        if (std::FILE* f = std::fopen(stopped.c_str(), "w")) std::fclose(f);
    } else if (wanted && !server.Running() && access(stopped.c_str(), F_OK) == 0) {
        if (!server.Start()) std::fprintf(stderr, "wine_sim_host: %s: %s\n", name.c_str(), server.Error().c_str());
        unlink(stopped.c_str());
    }
}

// The port map for the host: each network device's port, then each unserved one.
bool WritePortMap(const std::string& path, const std::vector<std::pair<int, std::string>>& lines) {
    std::FILE* map = std::fopen(path.c_str(), "w");
    if (map == nullptr) return false;
    for (const auto& line : lines) std::fprintf(map, "%d %s\n", line.first, line.second.c_str());
    return std::fclose(map) == 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: wine_sim_host --dir DIR --requests FILE --ready FILE [--control DIR] "
                 "[--ports MAP [--unserved PORT]...] PORT:TABLE[:DELAY_MS][:silent][:badsum][:tcp|:rfc2217] ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, requests, ready, control, portMap;
    std::vector<Device> devices;
    std::vector<int> unserved;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--dir" || arg == "--requests" || arg == "--ready") && i + 1 < argc) {
            (arg == "--dir" ? dir : arg == "--requests" ? requests : ready) = argv[++i];
            continue;
        }
        if ((arg == "--control" || arg == "--ports") && i + 1 < argc) {
            (arg == "--control" ? control : portMap) = argv[++i];
            continue;
        }
        if (arg == "--unserved" && i + 1 < argc) {
            unserved.push_back(std::atoi(argv[++i]));
            continue;
        }
        Device device;
        if (!ParseDevice(argv[i], &device)) return Usage();
        devices.push_back(device);
    }
    if (dir.empty() || requests.empty() || ready.empty() || devices.empty()) return Usage();
    bool networked = !unserved.empty();
    for (const Device& device : devices) networked = networked || device.line != LineKind::kTerminal;
    if (networked && portMap.empty()) return Usage();

    RequestLog log(requests);
    if (!log.ok()) {
        std::fprintf(stderr, "wine_sim_host: cannot write %s\n", requests.c_str());
        return 1;
    }

    // The servers' threads start with SIGTERM and SIGINT blocked; the main
    // thread takes them in sigsuspend.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    // The simulators end with the script that started them, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) return 1;

    std::vector<std::unique_ptr<RecordingModel>> models;
    std::vector<std::unique_ptr<varnex::sim::PtyServer>> servers;
    // The network devices' terminals are linked here, where no Windows
    // program finds them as COM ports: only the server reaches them.
    varnex::test::TempDir hidden;
    varnex::test::Ser2net ser2net;
    std::vector<std::pair<int, int>> accepters;  // port, accepter
    for (const Device& device : devices) {
        std::unique_ptr<varnex::sim::DeviceModel> inner = varnex::sim::CreateModel(device.table);
        if (!inner) {
            std::fprintf(stderr, "wine_sim_host: no model for %s\n", device.table.c_str());
            return 1;
        }
        if (device.silent || device.badChecksum) {
            varnex::sim::Faults faults;
            faults.silent = device.silent;
            faults.badChecksum = device.badChecksum;
            inner->SetFaults(faults);
        }
        models.push_back(std::make_unique<RecordingModel>(std::move(inner), log, device.port, device.table));
        if (device.delayMs > 0) {
            varnex::sim::Faults faults;
            faults.delayMs = device.delayMs;
            models.back()->SetFaults(faults);
        }
        const bool networkLine = device.line != LineKind::kTerminal;
        servers.push_back(
            std::make_unique<varnex::sim::PtyServer>(*models.back(), networkLine ? hidden.path() : dir, device.port));
        if (!servers.back()->Start()) {
            std::fprintf(stderr, "wine_sim_host: com%d: %s\n", device.port, servers.back()->Error().c_str());
            return 1;
        }
        if (networkLine)
            accepters.emplace_back(device.port,
                                   ser2net.Serve(servers.back()->TerminalPath(), device.line == LineKind::kRaw
                                                                                     ? varnex::test::Ser2net::kRaw
                                                                                     : varnex::test::Ser2net::kRfc2217));
    }
    if (networked) {
        if (!accepters.empty() && !ser2net.Start()) {
            std::fprintf(stderr, "wine_sim_host: %s\n", ser2net.Error().c_str());
            return 1;
        }
        std::vector<std::pair<int, std::string>> map;
        for (const auto& accepter : accepters) map.emplace_back(accepter.first, ser2net.Url(accepter.second));
        for (int port : unserved)
            map.emplace_back(port, "tcp://127.0.0.1:" + std::to_string(varnex::test::Ser2net::FreePort()));
        if (!WritePortMap(portMap, map)) {
            std::fprintf(stderr, "wine_sim_host: cannot write %s\n", portMap.c_str());
            return 1;
        }
    }

    std::FILE* readyFile = std::fopen(ready.c_str(), "w");
    if (readyFile == nullptr) return 1;
    for (const auto& server : servers)
        std::fprintf(readyFile, "%s -> %s\n", server->LinkPath().c_str(), server->TerminalPath().c_str());
    for (const auto& accepter : accepters)
        std::fprintf(readyFile, "port %d -> %s\n", accepter.first, ser2net.Url(accepter.second).c_str());
    std::fclose(readyFile);

    if (control.empty()) {
        while (!g_stop) sigsuspend(&waitMask);
    } else {
        const timespec step{0, 20 * 1000 * 1000};
        while (!g_stop) {
            if (sigtimedwait(&stopSignals, nullptr, &step) > 0) break;
            for (size_t i = 0; i < servers.size(); ++i)
                FollowControl(control, std::to_string(devices[i].port), *servers[i]);
            if (!accepters.empty()) FollowControl(control, "-server", ser2net);
        }
    }
    ser2net.Stop();
    for (auto& server : servers) server->Stop();
    return 0;
}
