// The UPS-protocol listener under its clients: a unit store holding 1, 20
// and 100 UPS units of upsnxr.ini, every signal read, served by the real
// listener on loopback; then
//   - `upsc <unit>` run over and over (the protocol's own client program),
//   - 1000 GET VAR on one connection, one at a time,
//   - 50 clients connecting at once, each asking 200 GET VAR in turn:
// the time of each request (median, p99) and of each connect.
//
//   varnex_bench_upsd_listener [--units 1,20,100] [--upsc 20] [--gets 1000]
//                              [--clients 50] [--per-client 200] [--config DIR]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "kit/BenchKit.h"
#include "service/UnitStore.h"
#include "service/upsd/Listener.h"
#include "service/upsd/StoreUpsSource.h"
#include "upsd/Programs.h"

using namespace varnex;
using namespace varnex::bench;
using Clock = std::chrono::steady_clock;

namespace {

const char kTable[] = "upsnxr.ini";

double MicrosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    return values[at];
}

std::string Us(double us) { return us >= 10000 ? Fixed(us / 1000, 1) + " ms" : Fixed(us, 0) + " us"; }

// A blocking client: one request out, its answer line back.
class Client {
public:
    explicit Client(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Client() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    // The first line of the answer; "" when the connection failed.
    std::string Ask(const std::string& request) {
        const std::string line = request + "\n";
        if (send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "";
        while (m_buffer.find('\n') == std::string::npos) {
            char chunk[4096];
            const ssize_t got = recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0) return "";
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
        const size_t end = m_buffer.find('\n');
        std::string answer = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return answer;
    }

private:
    int m_fd = -1;
    std::string m_buffer;
};

// A store with `units` units of the table on one line, every signal read
// well: identities as text, everything else a number.
void FillStore(service::UnitStore* store, const std::string& hostDir, int units) {
    service::LineConfig line;
    line.name = "ups";
    line.port = "1";
    line.portNumber = 1;
    line.table = kTable;
    for (int a = 1; a <= units; ++a) line.addresses.push_back(a);
    line.everyMs = 1000;
    line.maxAgeMs = 3600 * 1000;  // never stale within the run
    line.hostDir = hostDir;
    store->AddLine(line);
    std::vector<service::Reading> reads;
    int k = 0;
    for (const catalog::SignalInfo& s : catalog::TableSignals(hostDir, kTable)) {
        service::Reading r;
        r.signal = s.signal;
        r.value = s.kind == "text" ? "SN-" + s.signal : std::to_string(100 + (k++ % 50)) + ".5";
        reads.push_back(r);
    }
    const auto now = Clock::now();
    for (int a = 1; a <= units; ++a)
        store->RecordCycle({"ups", a}, reads, service::UnitStore::Exchanges{1, 0, 0, 0}, now);
}

struct Figures {
    double upscMedian = 0, upscP99 = 0;
    int upscVars = 0;
    double oneMean = 0, oneMedian = 0, oneP99 = 0;
    double manyMedian = 0, manyP99 = 0, connectMedian = 0, connectMax = 0, manyWall = 0;
    int failures = 0;
};

void RunUpsc(const std::string& upsc, int port, int times, Figures* f) {
    if (upsc.empty() || times <= 0) return;
    std::vector<double> us;
    for (int k = 0; k < times; ++k) {
        std::string output;
        const auto start = Clock::now();
        const int status = test::RunProgram({upsc, "ups-1@127.0.0.1:" + std::to_string(port)}, &output);
        us.push_back(MicrosSince(start));
        if (status != 0) ++f->failures;
        if (k == 0) {
            std::istringstream lines(output);
            std::string l;
            while (std::getline(lines, l))
                if (l.find(": ") != std::string::npos) ++f->upscVars;
        }
    }
    f->upscMedian = Percentile(us, 0.5);
    f->upscP99 = Percentile(us, 0.99);
}

void RunOneConnection(int port, int gets, Figures* f) {
    Client client(port);
    if (!client.Ok()) {
        ++f->failures;
        return;
    }
    std::vector<double> us;
    const auto all = Clock::now();
    for (int k = 0; k < gets; ++k) {
        const auto start = Clock::now();
        if (client.Ask("GET VAR ups-1 input.voltage").rfind("VAR ", 0) != 0) ++f->failures;
        us.push_back(MicrosSince(start));
    }
    f->oneMean = MicrosSince(all) / gets;
    f->oneMedian = Percentile(us, 0.5);
    f->oneP99 = Percentile(us, 0.99);
}

void RunManyClients(int port, int units, int clients, int perClient, Figures* f) {
    std::mutex lock;
    std::condition_variable go;
    bool started = false;
    std::vector<double> requests, connects;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const char* const names[] = {"input.voltage", "ups.status", "output.voltage", "battery.charge"};
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            {
                std::unique_lock<std::mutex> hold(lock);
                go.wait(hold, [&] { return started; });
            }
            const auto connectStart = Clock::now();
            Client client(port);
            const double connectUs = MicrosSince(connectStart);
            std::vector<double> mine;
            // The first answer: the connection is served, not only queued.
            const std::string unit = "ups-" + std::to_string(1 + c % units);
            for (int k = 0; k < perClient && client.Ok(); ++k) {
                const auto start = Clock::now();
                const std::string answer = client.Ask("GET VAR " + unit + " " + names[k % 4]);
                if (answer.empty()) {
                    ++failures;
                    break;
                }
                mine.push_back(MicrosSince(start));
            }
            if (!client.Ok()) ++failures;
            std::lock_guard<std::mutex> hold(lock);
            connects.push_back(connectUs);
            requests.insert(requests.end(), mine.begin(), mine.end());
        });
    const auto start = Clock::now();
    {
        std::lock_guard<std::mutex> hold(lock);
        started = true;
    }
    go.notify_all();
    for (std::thread& t : threads) t.join();
    f->manyWall = MicrosSince(start);
    f->manyMedian = Percentile(requests, 0.5);
    f->manyP99 = Percentile(requests, 0.99);
    f->connectMedian = Percentile(connects, 0.5);
    f->connectMax = Percentile(connects, 1.0);
    f->failures += failures.load();
}

std::vector<int> ParseCounts(const std::string& text) {
    std::vector<int> counts;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ','))
        if (!item.empty()) counts.push_back(std::atoi(item.c_str()));
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    const std::vector<int> unitCounts = ParseCounts(options.Text("units", "1,20,100"));
    const int upscRuns = options.Int("upsc", 20);
    const int gets = options.Int("gets", 1000);
    const int clients = options.Int("clients", 50);
    const int perClient = options.Int("per-client", 200);
    HostFolder host(options.Text("config", DefaultConfigDir()));
    const std::string upsc = test::FindProgram({"upsc", "/usr/bin/upsc", "/bin/upsc"});
    if (upsc.empty()) std::cout << "(upsc not found: its column is left empty)\n";

    std::cout << "## UPS-protocol listener: " << kTable << " units on loopback; upsc x" << upscRuns << ", " << gets
              << " GET VAR on one connection, " << clients << " clients x " << perClient << " GET VAR at once\n\n";
    Table table({"units", "upsc median", "upsc p99", "vars", "1 conn: mean", "median", "p99",
                 std::to_string(clients) + " clients: median", "p99", "connect median", "connect max", "wall",
                 "failures"});
    for (int units : unitCounts) {
        service::UnitStore store;
        FillStore(&store, host.Path(), units);
        service::StoreUpsSource source(store);
        upsd::ListenerOptions listen;
        listen.listen = "127.0.0.1:0";
        listen.tableFolder = host.Path() + "/config";
        listen.isUpsType = catalog::IsUpsType;
        listen.maxClients = static_cast<size_t>(clients) + 16;
        listen.version = "bench";
        upsd::Listener listener(source, listen);
        std::string why;
        if (!listener.Start(&why)) {
            std::cerr << "cannot start the listener: " << why << "\n";
            return 1;
        }
        Figures f;
        RunUpsc(upsc, listener.Port(), upscRuns, &f);
        RunOneConnection(listener.Port(), gets, &f);
        RunManyClients(listener.Port(), units, clients, perClient, &f);
        listener.Stop();
        table.Row({std::to_string(units), Us(f.upscMedian), Us(f.upscP99), std::to_string(f.upscVars), Us(f.oneMean),
                   Us(f.oneMedian), Us(f.oneP99), Us(f.manyMedian), Us(f.manyP99), Us(f.connectMedian),
                   Us(f.connectMax), Us(f.manyWall), std::to_string(f.failures)});
    }
    table.Print();
    return 0;
}
