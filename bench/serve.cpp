// The collector under load: many lines of several units each on paced
// simulated lines, one `varnex serve` process publishing to a mosquitto
// broker. For each line count it prints one row: each line's cycle against
// the same line polled alone, the collector's CPU time, system calls and
// context switches per exchange, its memory, the time from an answer's last
// byte on the line to the unit's state message at a subscriber, and the time
// of a /metrics scrape. The collector runs on the CPUs given (--cpus), the
// simulators, the broker and this program on the others.
//
//   varnex_bench_serve [--lines 32,128,255] [--units 4] [--cpus 0,1] [--baud 9600] [--turnaround 10]
//                      [--seconds 20] [--strace 5] [--per-line] [--config DIR]
#include <dirent.h>
#include <mosquitto.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "catalog/TypeCatalog.h"
#include "kit/BenchKit.h"
#include "service/ServeRig.h"
#include "sim/Models.h"

using namespace varnex;
using namespace varnex::bench;

namespace {

using Clock = std::chrono::steady_clock;

// The lowest port number the collector takes as a COM port; lines past it
// are given by their device path.
constexpr int kHighestComPort = 255;

int64_t Ns(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

struct Line {
    std::string name;
    std::string type;
    std::string port;  // a COM port number, or the device path past the numbers
    std::unique_ptr<sim::DeviceModel> model;
    std::unique_ptr<sim::PtyServer> server;
    // When the last byte of the latest answer to each address went out
    // (-1: the model cannot tell the address of a request).
    std::mutex mutex;
    std::map<int, int64_t> answeredNs;
};

std::string ConfigText(const std::vector<Line*>& lines, int units, int baud, int metricsPort, int brokerPort,
                       const std::string& host) {
    std::ostringstream out;
    out << "site: bench\ncollector: serve\nhost: " << host << "\nlines:\n";
    for (const Line* line : lines)
        out << "  - name: " << line->name << "\n    port: " << line->port << "\n    table: " << line->type
            << "\n    baud: " << baud << "\n    addresses: 1-" << units << "\n    every: 50ms\n    max_age: 60s\n";
    if (brokerPort > 0) out << "mqtt:\n  host: 127.0.0.1\n  port: " << brokerPort << "\n  qos: 0\n";
    out << "metrics:\n  listen: 127.0.0.1:" << metricsPort << "\n";
    return out.str();
}

// Each line's cycle times seen in the scrapes (a new value is a new cycle), and the scrape times.
struct Samples {
    std::map<std::string, std::vector<double>> cycles;
    // The duration last seen for each line, which tells a new cycle from the same one scraped
    // again.
    std::map<std::string, double> lastValue;
    std::vector<double> scrapeMs;
    // The counter summed over the lines at the latest good scrape: a running total, so a rate
    // needs the difference of two scrapes.
    double exchanges = 0;
};

bool Scrape(int port, Samples* s) {
    std::string body;
    const double start = NowMs();
    if (test::HttpGet(port, "/metrics", &body) != 200) return false;
    s->scrapeMs.push_back(NowMs() - start);
    std::istringstream in(body);
    std::string row;
    double exchanges = 0;
    while (std::getline(in, row)) {
        const size_t space = row.rfind(' ');
        if (space == std::string::npos || row[0] == '#') continue;
        const double value = std::atof(row.c_str() + space + 1);
        if (row.rfind("varnex_line_exchanges_total{", 0) == 0) exchanges += value;
        if (row.rfind("varnex_line_cycle_duration_seconds{", 0) != 0 || value <= 0) continue;
        const size_t at = row.find("line=\"") + 6;
        const std::string line = row.substr(at, row.find('"', at) - at);
        auto last = s->lastValue.find(line);
        if (last == s->lastValue.end()) {
            s->lastValue[line] = value;  // the first cycle may have run into the start
        } else if (last->second != value) {
            last->second = value;
            s->cycles[line].push_back(value * 1000);
        }
    }
    s->exchanges = exchanges;
    return true;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the kernel counts of the collector: all of its threads together.
struct Counters {
    double cpuSeconds = 0;      // user and system time
    double readWriteCalls = 0;  // syscr + syscw: read-like and write-like calls
    double voluntary = 0;       // context switches: waits given up, summed over the live threads
    double involuntary = 0;     // and time slices taken away
    long rssKb = 0, peakKb = 0;
};

long StatusField(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + ":");
    return at == std::string::npos ? 0 : std::atol(text.c_str() + at + key.size() + 2);
}

Counters ReadCounters(pid_t pid) {
    Counters c;
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = ReadText(proc + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    c.cpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::istringstream io(ReadText(proc + "/io"));
    std::string key;
    double value;
    while (io >> key >> value)
        if (key == "syscr:" || key == "syscw:") c.readWriteCalls += value;
    const std::string status = "\n" + ReadText(proc + "/status");
    c.rssKb = StatusField(status, "VmRSS");
    c.peakKb = StatusField(status, "VmHWM");
    if (DIR* tasks = opendir((proc + "/task").c_str())) {
        while (dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            const std::string text = "\n" + ReadText(proc + "/task/" + task->d_name + "/status");
            c.voluntary += static_cast<double>(StatusField(text, "voluntary_ctxt_switches"));
            c.involuntary += static_cast<double>(StatusField(text, "nonvoluntary_ctxt_switches"));
        }
        closedir(tasks);
    }
    return c;
}

// Takes the value at index p times n in sorted order, held to the last index. Ten values with p
// 0.5 give index 5, the sixth smallest; p 1.0 would give 10 and is held to 9, the maximum. No
// values give 0. The sort works on a copy, so the caller's order stays.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

std::string Decimals(double value, int digits = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string PerExchange(double total, double exchanges, int digits) {
    return exchanges > 0 ? Decimals(total / exchanges, digits) : "-";
}

std::string Pair(const std::vector<double>& values, int digits) {
    if (values.empty()) return "-";
    return Decimals(Percentile(values, 0.5), digits) + " / " + Decimals(Percentile(values, 0.99), digits);
}

std::vector<int> NumberList(const std::string& text) {
    std::vector<int> numbers;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ','))
        if (!item.empty()) numbers.push_back(std::atoi(item.c_str()));
    return numbers;
}

// "0,1" or "2-3,6": false when the text names no CPU.
bool ParseCpus(const std::string& text, cpu_set_t* set) {
    CPU_ZERO(set);
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t dash = item.find('-');
        const int low = std::atoi(item.c_str());
        const int high = dash == std::string::npos ? low : std::atoi(item.c_str() + dash + 1);
        for (int cpu = low; cpu <= high && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, set);
    }
    return CPU_COUNT(set) > 0;
}

std::string LoadAverage() {
    std::istringstream in(ReadText("/proc/loadavg"));
    std::string one;
    in >> one;
    return one;
}

// The first line of the log that says why the program stopped, else its
// last line; from after `after` when the line holds it.
std::string WhyRefused(const std::string& log, const std::string& after = "") {
    std::istringstream in(log);
    std::string row, last, error;
    while (std::getline(in, row)) {
        if (row.empty()) continue;
        last = row;
        if (error.empty() && (row.find("error") != std::string::npos || row.find("must") != std::string::npos ||
                              row.find("more lines") != std::string::npos))
            error = row;
    }
    std::string why = error.empty() ? last : error;
    const size_t at = after.empty() ? std::string::npos : why.find(after);
    return at == std::string::npos ? why : why.substr(at + after.size());
}

// strace -c -f on the collector for a window: all its system calls, and the
// most frequent ones.
struct SyscallSample {
    bool ran = false;
    std::string why;  // when it did not run
    double calls = 0;
    double exchanges = 0;
    std::vector<std::pair<double, std::string>> top;
};

SyscallSample TraceCalls(pid_t pid, int metricsPort, int seconds, const std::string& folder) {
    SyscallSample sample;
    if (seconds <= 0) return sample;
    if (system("command -v strace >/dev/null 2>&1") != 0) {
        sample.why = "strace is not installed";
        return sample;
    }
    Samples before, after;
    const std::string out = folder + "/strace.txt";
    std::remove(out.c_str());
    test::Process strace;
    if (!strace.Start({"strace", "-c", "-f", "-o", out, "-p", std::to_string(pid)}, folder + "/strace.log")) {
        sample.why = "strace did not start";
        return sample;
    }
    // The window starts once strace is on every thread: it says "attached" once it is.
    test::WaitUntil([&] { return ReadText(folder + "/strace.log").find("attached") != std::string::npos; }, 60000);
    if (!Scrape(metricsPort, &before)) return sample;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    strace.Signal(SIGINT);
    strace.Wait(30000);
    Scrape(metricsPort, &after);
    std::istringstream in(ReadText(out));
    std::string row;
    while (std::getline(in, row)) {
        std::istringstream words(row);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() < 5 || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
        const double calls = std::atof(w[3].c_str());
        if (w.back() == "total") {
            sample.calls = calls;
        } else {
            sample.top.push_back({calls, w.back()});
        }
    }
    std::sort(sample.top.rbegin(), sample.top.rend());
    sample.exchanges = after.exchanges - before.exchanges;
    sample.ran = sample.calls > 0;
    if (!sample.ran) sample.why = "strace gave no summary (" + WhyRefused(strace.Log()) + ")";
    return sample;
}

// A collector on some of the lines, pinned to the collector's CPUs.
class Collector {
public:
    Collector(const std::string& folder, const std::string& cpus) : m_folder(folder), m_cpus(cpus) {}
    // False, with Why(), when it did not come up (it refused its config, or hung).
    bool Start(const std::vector<Line*>& lines, int units, int baud, int brokerPort, const std::string& host) {
        m_port = test::FreePort();
        std::ofstream(m_folder + "/serve.yaml") << ConfigText(lines, units, baud, m_port, brokerPort, host);
        std::vector<std::string> command;
        if (!m_cpus.empty()) command = {"taskset", "-c", m_cpus};
        for (const char* word : {VARNEX_CLI, "serve", "--config"}) command.push_back(word);
        command.push_back(m_folder + "/serve.yaml");
        std::remove((m_folder + "/serve.log").c_str());
        if (!m_process.Start(command, m_folder + "/serve.log", {{"VARNEX_COM_DIR", host}})) {
            m_why = "cannot start " + command[0];
            return false;
        }
        bool up = false;
        test::WaitUntil([&] { return (up = test::WaitForPort(m_port, 50)) || !m_process.Running(); }, 120000);
        if (up) return true;
        m_why = m_process.Running() ? "the collector did not listen within 120 s"
                                    : "refused by the collector: " + WhyRefused(m_process.Log(), "serve.yaml: ");
        m_process.Stop();
        return false;
    }
    int Port() const { return m_port; }
    pid_t Pid() const { return m_process.Pid(); }
    const std::string& Why() const { return m_why; }
    void Stop() { m_process.Stop(); }

private:
    std::string m_folder, m_cpus, m_why;
    int m_port = 0;
    test::Process m_process;
};

// The state messages at a subscriber, each against the last byte of the
// latest answer to its unit on its line.
class Subscriber {
public:
    // The lines whose units' messages it times; before the window starts.
    void Watch(const std::vector<std::unique_ptr<Line>>& lines) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& line : lines) m_byName[line->name] = line.get();
    }
    ~Subscriber() { Stop(); }
    void Stop() {
        if (m_client == nullptr) return;
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
        m_client = nullptr;
    }
    bool Connect(int port) {
        m_client = mosquitto_new("bench-subscriber", true, this);
        if (m_client == nullptr) return false;
        mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(m_client, [](mosquitto*, void* self, const mosquitto_message* m) {
            static_cast<Subscriber*>(self)->Take(m);
        });
        return mosquitto_connect(m_client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
               mosquitto_subscribe(m_client, nullptr, "varnex/bench/+/+/state", 0) == MOSQ_ERR_SUCCESS &&
               mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_latencyMs.clear();
    }
    // Latencies in ms by type.
    std::map<std::string, std::vector<double>> ByType() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_latencyMs;
    }

private:
    void Take(const mosquitto_message* m) {
        const int64_t now = Ns(Clock::now());
        if (m->retain) return;
        const std::string topic = m->topic;  // varnex/bench/<line>/<address>/state
        const size_t a = std::string("varnex/bench/").size();
        const size_t slash = topic.find('/', a);
        if (slash == std::string::npos) return;
        Line* found = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_byName.find(topic.substr(a, slash - a));
            if (it == m_byName.end()) return;
            found = it->second;
        }
        Line& line = *found;
        int64_t answered = 0;
        {
            std::lock_guard<std::mutex> lock(line.mutex);
            auto unit = line.answeredNs.find(std::atoi(topic.c_str() + slash + 1));
            if (unit == line.answeredNs.end()) unit = line.answeredNs.find(-1);
            if (unit != line.answeredNs.end()) answered = unit->second;
        }
        if (answered <= 0 || now < answered) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_latencyMs[line.type].push_back(static_cast<double>(now - answered) / 1e6);
    }

    std::map<std::string, Line*> m_byName;
    mosquitto* m_client = nullptr;
    std::mutex m_mutex;
    std::map<std::string, std::vector<double>> m_latencyMs;
};

struct RunResult {
    std::string refused;  // why there are no figures
    double worst = 0;
    int pastLimit = 0;
    int withoutCycle = 0;
    double exchanges = 0;
    Counters counters;  // over the window, but memory as at its end
    SyscallSample trace;
    std::vector<double> latencyMs;
    std::map<std::string, std::vector<double>> latencyByType;
    std::vector<double> scrapeMs;
    std::string loadBefore, loadAfter;
    std::vector<std::vector<std::string>> perLine;
};

// Pins this program (the simulators, the broker and the subscriber it
// starts) to the CPUs the collector does not get; false when none are left.
bool PinElsewhere(const cpu_set_t& collector) {
    cpu_set_t mine, others;
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
    CPU_ZERO(&others);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine) && !CPU_ISSET(cpu, &collector)) CPU_SET(cpu, &others);
    return CPU_COUNT(&others) > 0 && sched_setaffinity(0, sizeof others, &others) == 0;
}

void PrintHeader(int units, int baud, int turnaround, int seconds, const std::string& cpus, bool pinnedElsewhere,
                 int traceSeconds) {
    std::cout << "\n## serve: lines of " << units << " units at " << baud << " baud (turnaround " << turnaround
              << " ms), one collector on CPUs " << (cpus.empty() ? std::string("(any)") : cpus)
              << (pinnedElsewhere ? ", simulators, broker and subscriber on the others" : ", simulators beside it")
              << "; " << std::thread::hardware_concurrency() << " CPUs online\n\n"
              << "Each count is one collector run: figures taken over a " << seconds
              << " s window that starts once every line has finished a cycle.\n"
              << "- ratio: the worst line's median cycle together over the median cycle of a line of its type polled\n"
              << "  alone by a collector of its own (the cycle is the collector's varnex_line_cycle_duration_seconds)\n"
              << "- past 1.05: lines whose ratio is above 1.05 (and lines that finished no cycle in the window)\n"
              << "- CPU/exch: the collector's user + system time over the exchanges it counted "
                 "(varnex_line_exchanges_total)\n"
              << "- r+w calls/exch: /proc/<pid>/io syscr + syscw per exchange: read-like and write-like system calls "
                 "only (poll, ioctl and the like not included)\n"
              << "- all calls/exch: every system call per exchange, counted by strace -c -f attached for a separate "
              << (traceSeconds > 0 ? std::to_string(traceSeconds) + " s" : "(not run: --strace N)")
              << " window after the main one (tracing slows the collector; the exchanges are those of that window)\n"
              << "- ctx sw/exch: voluntary + nonvoluntary context switches per exchange, summed over the collector's "
                 "threads (/proc/<pid>/task/*/status)\n"
              << "- RSS: the collector's resident memory at the end of the window, and its peak (VmHWM)\n"
              << "- answer->sub: from the simulator stamping the answer's last byte on the line (after its last "
                 "write) to the unit's\n"
              << "  state message at a subscriber (broker with set_tcp_nodelay), against the latest answer to that "
                 "unit, p50 / p99\n"
              << "- /metrics: the time of a whole GET /metrics from this program, p50 / p99\n"
              << "- load: the machine's 1-minute load average at the window's start and end\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    const std::vector<int> counts = NumberList(options.Text("lines", "32"));
    const int units = options.Int("units", 4);
    const int baud = options.Int("baud", 9600);
    const int turnaround = options.Int("turnaround", 10);
    const int seconds = options.Int("seconds", 20);
    const int traceSeconds = options.Int("strace", 0);
    const std::string cpus = options.Text("cpus", "");
    const bool perLine = options.Flag("per-line");
    const std::string config = options.Text("config", DefaultConfigDir());
    if (counts.empty() || *std::min_element(counts.begin(), counts.end()) < 1) {
        std::cerr << "--lines takes line counts, such as 32,128,255\n";
        return 1;
    }
    bool pinnedElsewhere = false;
    if (!cpus.empty()) {
        cpu_set_t collector;
        if (!ParseCpus(cpus, &collector) || system("command -v taskset >/dev/null 2>&1") != 0) {
            std::cerr << "--cpus " << cpus << ": no CPU named, or taskset is missing\n";
            return 1;
        }
        pinnedElsewhere = PinElsewhere(collector);  // before any thread starts: they all inherit it
    }
    HostFolder host(config);
    test::TempDir work;

    // Types that answer on the line at addresses 1..units.
    std::vector<std::string> types;
    for (const BenchType& type : MeasurableTypes(config, nullptr)) {
        const catalog::TypeFacts* facts = catalog::FindTypeFacts(type.name);
        if (type.notes.completion == Completion::kNoLine || type.notes.completion == Completion::kNoRead ||
            type.notes.completion == Completion::kListenOnly || facts == nullptr || facts->firstAddress > 1 ||
            facts->lastAddress < units)
            continue;
        types.push_back(type.name);
    }
    if (types.empty()) {
        std::cerr << "no device type to measure\n";
        return 1;
    }
    // The broker and the subscriber come first: the client library waits on
    // its socket with select(), which takes no descriptor numbers past 1023,
    // and each simulated line holds four descriptors.
    test::Broker broker(work.path());
    std::ofstream(work.path() + "/mosquitto.conf", std::ios::app) << "set_tcp_nodelay true\n";
    if (!broker.Start()) {
        std::cerr << "mosquitto did not start\n";
        return 1;
    }
    mosquitto_lib_init();
    Subscriber subscriber;
    if (!subscriber.Connect(broker.Port())) {
        std::cerr << "the subscriber did not connect to the broker\n";
        return 1;
    }

    sim::LinePacing pacing;
    pacing.baudRate = static_cast<uint32_t>(baud);
    pacing.turnaroundMs = turnaround;
    std::vector<std::unique_ptr<Line>> lines;
    const int most = *std::max_element(counts.begin(), counts.end());
    for (int i = 0; i < most; ++i) {
        auto line = std::make_unique<Line>();
        line->type = types[static_cast<size_t>(i) % types.size()];
        line->name = "line" + std::to_string(i + 1);
        const int number = i + 1;
        line->port = number <= kHighestComPort ? std::to_string(number) : host.Path() + "/com" + std::to_string(number);
        line->model = sim::CreateModel(line->type);
        line->server = std::make_unique<sim::PtyServer>(*line->model, host.Path(), number, pacing);
        Line* self = line.get();
        line->server->SetSentHook([self](const std::string& request, const std::string&, Clock::time_point at) {
            const int address = self->model->RequestAddress(request);
            std::lock_guard<std::mutex> lock(self->mutex);
            self->answeredNs[address] = Ns(at);
        });
        if (!line->server->Start()) {
            std::cerr << line->type << ": " << line->server->Error() << "\n";
            return 1;
        }
        lines.push_back(std::move(line));
    }

    subscriber.Watch(lines);

    // Each type's line alone, one collector each.
    std::map<std::string, double> alone;
    for (const std::string& type : types) {
        Line* first = nullptr;
        for (const auto& line : lines)
            if (line->type == type && first == nullptr) first = line.get();
        if (first == nullptr) continue;
        Collector serve(work.path(), cpus);
        if (!serve.Start({first}, units, baud, 0, host.Path())) {
            std::cerr << type << " alone: " << serve.Why() << "\n";
            continue;
        }
        Samples s;
        test::WaitUntil(
            [&] {
                Scrape(serve.Port(), &s);
                return s.cycles[first->name].size() >= 3;
            },
            60000);
        serve.Stop();
        if (!s.cycles[first->name].empty()) alone[type] = Median(s.cycles[first->name]);
    }

    // All lines of a count together, publishing to the broker with the subscriber on it.
    std::vector<RunResult> results;
    for (const int count : counts) {
        RunResult r;
        std::vector<Line*> these;
        for (int i = 0; i < count; ++i) these.push_back(lines[static_cast<size_t>(i)].get());
        Collector serve(work.path(), cpus);
        if (!serve.Start(these, units, baud, broker.Port(), host.Path())) {
            r.refused = serve.Why();
            results.push_back(r);
            continue;
        }
        // The window starts once every line has a cycle behind it.
        Samples together;
        test::WaitUntil(
            [&] {
                Scrape(serve.Port(), &together);
                return together.lastValue.size() == these.size();
            },
            120000);
        together = Samples{};
        Scrape(serve.Port(), &together);
        const double startExchanges = together.exchanges;
        const Counters start = ReadCounters(serve.Pid());
        r.loadBefore = LoadAverage();
        subscriber.Clear();
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Scrape(serve.Port(), &together);
        }
        const Counters end = ReadCounters(serve.Pid());
        r.loadAfter = LoadAverage();
        r.latencyByType = subscriber.ByType();
        r.exchanges = together.exchanges - startExchanges;
        r.counters = end;
        r.counters.cpuSeconds = end.cpuSeconds - start.cpuSeconds;
        r.counters.readWriteCalls = end.readWriteCalls - start.readWriteCalls;
        r.counters.voluntary = end.voluntary - start.voluntary;
        r.counters.involuntary = end.involuntary - start.involuntary;
        r.trace = TraceCalls(serve.Pid(), serve.Port(), traceSeconds, work.path());
        serve.Stop();

        r.scrapeMs = together.scrapeMs;
        for (const auto& type : r.latencyByType)
            r.latencyMs.insert(r.latencyMs.end(), type.second.begin(), type.second.end());
        for (const Line* line : these) {
            const auto it = together.cycles.find(line->name);
            if (it == together.cycles.end() || alone.count(line->type) == 0) {
                ++r.withoutCycle;
                r.perLine.push_back({line->name, line->type, "-", "-", "-"});
                continue;
            }
            const double t = Median(it->second), a = alone[line->type];
            r.worst = std::max(r.worst, t / a);
            if (t / a > 1.05) ++r.pastLimit;
            r.perLine.push_back({line->name, line->type, Decimals(a), Decimals(t), Decimals(t / a, 3)});
        }
        results.push_back(r);
    }
    subscriber.Stop();  // before the lines it looks at go

    PrintHeader(units, baud, turnaround, seconds, cpus, pinnedElsewhere, traceSeconds);
    Table table({"lines x units", "ratio", "past 1.05", "CPU/exch", "r+w calls/exch", "all calls/exch",
                 "ctx sw/exch (vol+invol)", "RSS (peak)", "answer->sub p50 / p99", "/metrics p50 / p99", "load"});
    for (size_t i = 0; i < counts.size(); ++i) {
        const RunResult& r = results[i];
        const std::string shape = std::to_string(counts[i]) + " x " + std::to_string(units);
        if (!r.refused.empty()) {
            table.Row({shape, r.refused, "", "", "", "", "", "", "", "", ""});
            continue;
        }
        const Counters& c = r.counters;
        const std::string all =
            r.trace.ran ? PerExchange(r.trace.calls, r.trace.exchanges, 0) : (r.trace.why.empty() ? "-" : r.trace.why);
        table.Row({shape, Decimals(r.worst, 3),
                   std::to_string(r.pastLimit) + (r.withoutCycle > 0 ? " (+" + std::to_string(r.withoutCycle) +
                                                                          " without a cycle)"
                                                                    : ""),
                   r.exchanges > 0 ? Decimals(c.cpuSeconds * 1e6 / r.exchanges, 0) + " us" : "-",
                   PerExchange(c.readWriteCalls, r.exchanges, 1), all,
                   PerExchange(c.voluntary + c.involuntary, r.exchanges, 1) + " (" +
                       PerExchange(c.voluntary, r.exchanges, 1) + "+" + PerExchange(c.involuntary, r.exchanges, 1) + ")",
                   Decimals(c.rssKb / 1024.0, 0) + " MB (" + Decimals(c.peakKb / 1024.0, 0) + ")",
                   Pair(r.latencyMs, 2) + " ms", Pair(r.scrapeMs, 1) + " ms", r.loadBefore + " / " + r.loadAfter});
    }
    table.Print();

    std::cout << "\nanswer's last byte to state message at the subscriber by type, p50 / p99 ms (messages):\n\n";
    std::vector<std::string> columns = {"type (how its answer ends)"};
    for (size_t i = 0; i < counts.size(); ++i)
        if (results[i].refused.empty()) columns.push_back(std::to_string(counts[i]) + " x " + std::to_string(units));
    Table byType(columns);
    for (const std::string& type : types) {
        if (std::none_of(lines.begin(), lines.end(), [&](const auto& line) { return line->type == type; })) continue;
        std::vector<std::string> row = {type + " (" + CompletionName(NotesFor(type).completion) + ")"};
        for (const RunResult& r : results) {
            if (!r.refused.empty()) continue;
            auto it = r.latencyByType.find(type);
            row.push_back(it == r.latencyByType.end() ? "-"
                                                       : Pair(it->second, 2) + " (" + std::to_string(it->second.size()) + ")");
        }
        byType.Row(row);
    }
    byType.Print();

    for (size_t i = 0; i < counts.size(); ++i) {
        const SyscallSample& t = results[i].trace;
        if (!t.ran) continue;
        std::cout << "\n" << counts[i] << " x " << units << ", system calls per exchange under strace ("
                  << Decimals(t.exchanges, 0) << " exchanges):";
        for (size_t k = 0; k < t.top.size() && k < 8; ++k)
            std::cout << " " << t.top[k].second << " " << PerExchange(t.top[k].first, t.exchanges, 1);
        std::cout << "\n";
    }
    if (perLine) {
        for (size_t i = 0; i < counts.size(); ++i) {
            if (!results[i].refused.empty()) continue;
            std::cout << "\n" << counts[i] << " lines, each line's median cycle:\n\n";
            Table lineTable({"line", "type", "alone ms", "together ms", "ratio"});
            for (const auto& row : results[i].perLine) lineTable.Row(row);
            lineTable.Print();
        }
    }

    // The summary lines scripts/bench.sh gathers: the cycle ratio against its
    // target, the other figures beside it with none set.
    for (size_t i = 0; i < counts.size(); ++i) {
        const RunResult& r = results[i];
        const std::string shape = std::to_string(counts[i]) + "x" + std::to_string(units) + " units @" + std::to_string(baud);
        if (!r.refused.empty()) {
            std::cout << "TARGET|serve " << shape << "|" << r.refused << "|none set|-\n";
            continue;
        }
        Target("serve " + shape + ": worst line cycle together / alone", Decimals(r.worst, 3), "<= 1.05",
               r.worst > 0 && r.worst <= 1.05 && r.withoutCycle == 0);
    }
    PrintTargets();
    for (size_t i = 0; i < counts.size(); ++i) {
        const RunResult& r = results[i];
        if (!r.refused.empty()) continue;
        const std::string shape = "serve " + std::to_string(counts[i]) + "x" + std::to_string(units) + ": ";
        auto figure = [&](const std::string& what, const std::string& measured) {
            std::cout << "TARGET|" << shape << what << "|" << measured << "|none set|-\n";
        };
        figure("collector CPU per exchange",
               r.exchanges > 0 ? Decimals(r.counters.cpuSeconds * 1e6 / r.exchanges, 0) + " us" : "-");
        figure("collector memory, RSS (peak)", Decimals(r.counters.rssKb / 1024.0) + " MB (" +
                                                   Decimals(r.counters.peakKb / 1024.0) + " MB)");
        figure("answer's last byte to state at subscriber, p50 / p99", Pair(r.latencyMs, 2) + " ms");
        figure("/metrics scrape, p50 / p99", Pair(r.scrapeMs, 1) + " ms");
    }
    std::cout << std::flush;
    return 0;
}
