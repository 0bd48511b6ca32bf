// The collector under load: many lines of several units each on paced
// simulated lines, one `varnex serve` process publishing to a mosquitto
// broker. Prints each line's cycle against the same line polled alone, the
// collector's CPU time per exchange and its memory, the time from an
// answer's last byte to the state message reaching a subscriber, and the
// time of a /metrics scrape.
//
//   varnex_bench_serve [--lines 32] [--units 4] [--baud 9600] [--turnaround 10] [--seconds 20] [--config DIR]
#include <mosquitto.h>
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
#include <set>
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

// A simulated unit line and the stamp of its latest answer. The atomic member makes a Line neither
// copyable nor movable, so main keeps each one behind a unique_ptr; its address then stays fixed
// for the observer and the subscriber map, which hold raw pointers to it. The server is declared
// after the model it is built on, so it is destroyed first.
struct Line {
    std::string name;
    std::string type;
    int port = 0;
    std::unique_ptr<sim::DeviceModel> model;
    std::unique_ptr<sim::PtyServer> server;
    // Written by the server's observer and read in the subscriber's callback on another thread.
    // Zero means that no answer has gone out yet.
    std::atomic<int64_t> lastAnswerNs{0};  // when the last answer's last byte went out
};

// Both ends of a latency are taken from this monotonic clock inside one process, so they can be
// subtracted and a change of the wall clock cannot bend the result.
int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Builds the collector's YAML. The line names written here come back as the line label in the
// metrics and as a level of the MQTT topic, which is how Scrape and the subscriber find their line
// again. Every line gets the address range 1 to units, so its type must accept that whole range.
std::string ConfigText(const std::vector<const Line*>& lines, int units, int baud, int metricsPort, int brokerPort,
                       const std::string& host) {
    std::ostringstream out;
    out << "site: bench\ncollector: serve\nhost: " << host << "\nlines:\n";
    for (const Line* line : lines)
        out << "  - name: " << line->name << "\n    port: " << line->port << "\n    table: " << line->type
            << "\n    baud: " << baud << "\n    addresses: 1-" << units << "\n    every: 50ms\n    max_age: 60s\n";
    // Port 0 leaves the section out, so the runs of a single line have no broker configured.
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

// Reads the metrics once and adds what is new to the samples. A reply other than 200 leaves them
// untouched. For example, a duration row with line="line3" and the value 0.412 adds 412 ms to
// line3, unless 0.412 was also the value before or is the first one seen for that line.
void Scrape(int port, Samples* s) {
    std::string body;
    const double start = NowMs();
    if (test::HttpGet(port, "/metrics", &body) != 200) return;
    // Taken before the parsing below, so only the HTTP request is timed.
    s->scrapeMs.push_back(NowMs() - start);
    std::istringstream in(body);
    std::string row;
    double exchanges = 0;
    while (std::getline(in, row)) {
        const size_t space = row.rfind(' ');
        // An empty row has no space and is skipped by the first test, so row[0] is read only when
        // there is a character.
        if (space == std::string::npos || row[0] == '#') continue;
        const double value = std::atof(row.c_str() + space + 1);
        if (row.rfind("varnex_line_exchanges_total{", 0) == 0) exchanges += value;
        if (row.rfind("varnex_line_cycle_duration_seconds{", 0) != 0 || value <= 0) continue;
        // Six is the length of the text searched for, so the name starts just after the opening
        // quote.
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
    // Replaces the old total instead of adding to it, since the counters already include
    // everything counted before.
    s->exchanges = exchanges;
}

// User plus system time used so far. The process must still exist, so callers read this before
// they stop it. With 100 ticks a second, 250 ticks give 2.5 s.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or a parenthesis, so
    // fields are split only after the last closing one. What follows starts at field 3, hence the
    // loop's first index.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Finds the row of the given key and returns its number; atol skips the blanks before it and stops
// at the unit. Gives 0 when the key or the process is not there.
long ProcessKb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string row;
    while (std::getline(in, row))
        if (row.rfind(key + ":", 0) == 0) return std::atol(row.c_str() + key.size() + 1);
    return 0;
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

// Runs the collector on `lines` until each has `cycles` cycles seen (or `seconds` passed).
Samples Run(const std::vector<const Line*>& lines, const std::string& folder, const HostFolder& host, int units,
            int baud, int brokerPort, int seconds, size_t cycles) {
    Samples s;
    const int metricsPort = test::FreePort();
    // The stream is a temporary that closes at the end of this statement, so the file is fully
    // written before the collector starts and reads it.
    std::ofstream(folder + "/serve.yaml") << ConfigText(lines, units, baud, metricsPort, brokerPort, host.Path());
    test::Process serve;
    serve.Start({VARNEX_CLI, "serve", "--config", folder + "/serve.yaml"}, folder + "/serve.log",
                {{"VARNEX_COM_DIR", host.Path()}});
    if (!test::WaitForPort(metricsPort, 30000)) {
        std::cerr << "the collector did not start:\n" << serve.Log();
        // Empty samples tell the caller that there is no figure; main then has no lone cycle for
        // that type and prints dashes.
        return s;
    }
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        Scrape(metricsPort, &s);
        // A line enters the map only with its second distinct duration, so the sizes must match
        // first; otherwise the loop below would pass over an empty map and end the run at once.
        // Asking for 3 cycles thus takes four distinct durations from each line.
        bool enough = s.cycles.size() == lines.size();
        for (const auto& c : s.cycles) enough = enough && c.second.size() >= cycles;
        if (enough) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    serve.Stop();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    const int count = options.Int("lines", 32);
    const int units = options.Int("units", 4);
    const int baud = options.Int("baud", 9600);
    const int turnaround = options.Int("turnaround", 10);
    const int seconds = options.Int("seconds", 20);
    const std::string config = options.Text("config", DefaultConfigDir());
    HostFolder host(config);
    test::TempDir work;

    // Types that answer on the line at addresses 1..units.
    std::vector<std::string> types;
    for (const BenchType& type : MeasurableTypes(config, nullptr)) {
        // The configuration polls addresses 1 to units, so the type's range must cover them: with
        // 4 units a range of 1 to 31 is kept, while 0 to 3 is left out because it ends too early.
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
    sim::LinePacing pacing;
    pacing.baudRate = static_cast<uint32_t>(baud);
    pacing.turnaroundMs = turnaround;
    std::vector<std::unique_ptr<Line>> lines;
    for (int i = 0; i < count; ++i) {
        auto line = std::make_unique<Line>();
        line->type = types[static_cast<size_t>(i) % types.size()];
        line->name = "line" + std::to_string(i + 1);
        line->port = 10 + i;
        line->model = sim::CreateModel(line->type);
        line->server = std::make_unique<sim::PtyServer>(*line->model, host.Path(), line->port, pacing);
        // Moving the unique_ptr into the vector below does not move the Line, so this pointer
        // stays good.
        Line* self = line.get();
        // Set before Start, so that the first answer is stamped too. An empty answer puts no byte
        // on the line and leaves the stamp alone.
        line->server->SetObserver([self](const std::string&, const std::string& answer) {
            if (!answer.empty()) self->lastAnswerNs = NowNs();
        });
        if (!line->server->Start()) {
            std::cerr << line->type << ": " << line->server->Error() << "\n";
            return 1;
        }
        lines.push_back(std::move(line));
    }

    // Each type's line alone, one collector each.
    std::map<std::string, double> alone;
    for (const std::string& type : types) {
        const Line* first = nullptr;
        for (const auto& line : lines)
            if (line->type == type && first == nullptr) first = line.get();
        // With fewer lines than types, the last types have no line and need no lone figure.
        if (first == nullptr) continue;
        // No broker, at most 60 seconds, and three cycles to take the median of.
        const Samples s = Run({first}, work.path(), host, units, baud, 0, 60, 3);
        auto it = s.cycles.find(first->name);
        if (it != s.cycles.end()) alone[type] = Median(it->second);
    }

    // All lines together, publishing to a broker with a subscriber on it.
    test::Broker broker(work.path());
    if (!broker.Start()) {
        std::cerr << "mosquitto did not start\n";
        return 1;
    }
    mosquitto_lib_init();
    // Shared with the MQTT client's network thread. The map is filled before that thread starts
    // and not changed afterwards, so it needs no lock; the latencies grow while main clears or
    // copies them, so they do.
    struct Subscriber {
        std::map<std::string, Line*> byName;
        std::mutex mutex;
        std::vector<double> latencyMs;
    } sub;
    for (const auto& line : lines) sub.byName[line->name] = line.get();
    mosquitto* client = mosquitto_new("bench-subscriber", true, &sub);
    mosquitto_message_callback_set(client, [](mosquitto*, void* self, const mosquitto_message* m) {
        // Taken before any other work, so that parsing the topic and waiting for the lock do not
        // count as latency.
        const int64_t now = NowNs();
        auto* s = static_cast<Subscriber*>(self);
        // A retained message is an old state handed over at subscription, so its delay would say
        // nothing about the path being timed.
        if (m->retain) return;
        const std::string topic = m->topic;  // varnex/bench/<line>/<address>/state
        if (topic.size() < 6 || topic.compare(topic.size() - 6, 6, "/state") != 0) return;
        const size_t a = std::string("varnex/bench/").size();
        // The name lies between the 13-character prefix and the next slash:
        // varnex/bench/line3/2/state gives line3.
        auto it = s->byName.find(topic.substr(a, topic.find('/', a) - a));
        if (it == s->byName.end()) return;
        const int64_t answered = it->second->lastAnswerNs.load();
        // Another answer can be stamped between taking the time above and loading the stamp; such
        // a pair would give a negative latency and is dropped.
        if (answered <= 0 || now < answered) return;
        std::lock_guard<std::mutex> lock(s->mutex);
        s->latencyMs.push_back(static_cast<double>(now - answered) / 1e6);
    });
    mosquitto_connect(client, "127.0.0.1", broker.Port(), 30);
    mosquitto_subscribe(client, nullptr, "varnex/bench/+/+/state", 0);
    // From here the callback runs on the library's own thread, so the callback and the map have to
    // be in place by now.
    mosquitto_loop_start(client);

    std::vector<const Line*> all;
    for (const auto& line : lines) all.push_back(line.get());
    double cpu = 0, startCpu = 0, startExchanges = 0;
    long rssKb = 0, peakKb = 0;
    Samples together;
    {
        // CPU and exchanges are counted from the first full scrape on, so that start-up is left out.
        const int metricsPort = test::FreePort();
        std::ofstream(work.path() + "/serve.yaml") << ConfigText(all, units, baud, metricsPort, broker.Port(), host.Path());
        test::Process serve;
        serve.Start({VARNEX_CLI, "serve", "--config", work.path() + "/serve.yaml"}, work.path() + "/serve.log",
                    {{"VARNEX_COM_DIR", host.Path()}});
        if (!test::WaitForPort(metricsPort, 30000)) {
            std::cerr << "the collector did not start:\n" << serve.Log();
            return 1;
        }
        Scrape(metricsPort, &together);
        // Read right after the scrape so that CPU time and exchanges start from nearly the same
        // moment; both are subtracted at the end.
        startCpu = ProcessCpuSeconds(serve.Pid());
        startExchanges = together.exchanges;
        {
            // Messages that came during start-up are dropped, as the network thread has been
            // adding to the list since the collector first published.
            std::lock_guard<std::mutex> lock(sub.mutex);
            sub.latencyMs.clear();
        }
        // Unlike Run, this always lasts the full time, so that CPU time, exchanges and latencies
        // cover one fixed window.
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Scrape(metricsPort, &together);
        }
        // The /proc figures have to be read before Stop, while the process still exists.
        cpu = ProcessCpuSeconds(serve.Pid()) - startCpu;
        rssKb = ProcessKb(serve.Pid(), "VmRSS");
        peakKb = ProcessKb(serve.Pid(), "VmHWM");
        serve.Stop();
    }
    // Forced, because the client was not disconnected first. Once it returns, no callback can
    // touch the subscriber any more and the client can be destroyed.
    mosquitto_loop_stop(client, true);
    mosquitto_destroy(client);

    std::cout << "\n## serve: " << count << " lines of " << units << " units at " << baud << " baud, one collector\n\n";
    Table table({"line", "type", "alone ms", "together ms", "ratio", "target"});
    double worst = 0;
    for (const auto& line : lines) {
        const auto it = together.cycles.find(line->name);
        // A line without both figures gets dashes and does not count towards the worst ratio.
        if (it == together.cycles.end() || alone.count(line->type) == 0) {
            table.Row({line->name, line->type, "-", "-", "-", "<= 1.05"});
            continue;
        }
        // The lone figure belongs to the type, measured on its first line. A median of 400 ms
        // alone and 412 ms together gives 1.030, within the target.
        const double t = Median(it->second), a = alone[line->type];
        worst = std::max(worst, t / a);
        table.Row({line->name, line->type, Decimals(a), Decimals(t), Decimals(t / a, 3), "<= 1.05"});
    }
    table.Print();
    const double exchanges = together.exchanges - startExchanges;
    std::vector<double> latency;
    {
        std::lock_guard<std::mutex> lock(sub.mutex);
        latency = sub.latencyMs;
    }
    std::cout << "\n";
    Table summary({"figure", "value", "target"});
    summary.Row({"worst line cycle together / alone", Decimals(worst, 3), "<= 1.05"});
    // CPU seconds become microseconds per exchange: 0.5 s over 10000 exchanges is 50 us. Without
    // exchanges a dash avoids the division by zero.
    summary.Row({"collector CPU per exchange", exchanges > 0 ? Decimals(cpu * 1e6 / exchanges, 0) + " us" : "-",
                 "(" + Decimals(exchanges, 0) + " exchanges in " + std::to_string(seconds) + " s)"});
    summary.Row({"collector memory (RSS, peak)", Decimals(rssKb / 1024.0) + " MB, " + Decimals(peakKb / 1024.0) + " MB", ""});
    summary.Row({"answer's last byte to state at subscriber, p50", Decimals(Percentile(latency, 0.5), 2) + " ms",
                 "(" + std::to_string(latency.size()) + " messages)"});
    summary.Row({"answer's last byte to state at subscriber, p99", Decimals(Percentile(latency, 0.99), 2) + " ms", ""});
    summary.Row({"/metrics scrape, p50", Decimals(Percentile(together.scrapeMs, 0.5), 2) + " ms",
                 "(" + std::to_string(together.scrapeMs.size()) + " scrapes)"});
    summary.Row({"/metrics scrape, max", Decimals(Percentile(together.scrapeMs, 1.0), 2) + " ms", ""});
    summary.Print();

    // The summary lines scripts/bench.sh gathers: the cycle ratio against its
    // target, the other figures beside it with none set.
    const std::string shape = std::to_string(count) + "x" + std::to_string(units) + " units @" + std::to_string(baud);
    // A worst ratio of 0 means that no line could be compared, and that must not pass as a target
    // met.
    Target("serve " + shape + ": worst line cycle together / alone", Decimals(worst, 3), "<= 1.05", worst > 0 && worst <= 1.05);
    PrintTargets();
    // Prints the same five fields as PrintTargets, but directly, because Target takes only met or
    // not met and these figures have no target.
    auto figure = [](const std::string& what, const std::string& measured) {
        std::cout << "TARGET|" << what << "|" << measured << "|none set|-\n";
    };
    figure("serve: collector CPU per exchange", exchanges > 0 ? Decimals(cpu * 1e6 / exchanges, 0) + " us" : "-");
    figure("serve: collector memory, RSS (peak)", Decimals(rssKb / 1024.0) + " MB (" + Decimals(peakKb / 1024.0) + " MB)");
    figure("serve: answer's last byte to state at subscriber, p50 / p99",
           Decimals(Percentile(latency, 0.5), 2) + " ms / " + Decimals(Percentile(latency, 0.99), 2) + " ms");
    figure("serve: /metrics scrape, p50 / max", Decimals(Percentile(together.scrapeMs, 0.5), 2) + " ms / " +
                                                    Decimals(Percentile(together.scrapeMs, 1.0), 2) + " ms");
    std::cout << std::flush;
    return 0;
}
