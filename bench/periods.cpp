// Per-group poll periods against one period for all: the collector's pollers
// in-process on paced simulated lines, a line of 4 and one of 20 upsnxr
// units and a line of each other UPS type with more than two answer groups
// (4 units where the address is on the line, else 1), all lines at once. Each
// line runs flat out (a cycle is longer than `every`), once with every group
// read every cycle and once with the slow groups read once per --slow
// seconds. Prints per line the time between two readings of each fast signal
// (p50 and worst over all fast signals of all units), its ratio to the
// one-period run, the line time spent on slow groups per hour, and the
// longest time between two readings of a slow signal against its period.
//
//   varnex_bench_periods [--baud 9600] [--turnaround 10] [--seconds 150] [--slow 60] [--config DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/poll/GroupClass.h"
#include "catalog/TypeCatalog.h"
#include "kit/BenchKit.h"
#include "service/Poller.h"
#include "service/UnitStore.h"
#include "sim/Models.h"

using namespace varnex;
using namespace varnex::bench;
using varnex::service::LineConfig;
using varnex::service::UnitStore;

namespace {

struct Scenario {
    std::string type;
    int units = 0;
};

// What one run saw of one line.
struct Seen {
    std::vector<double> fastGapsS;  // between two readings of a fast signal
    double slowWorstS = 0;          // the longest between two readings of a slow signal
    double slowSeconds = 0;         // line time on slow groups
    uint64_t slowExchanges = 0;
    double cycleS = 0;              // the line's median cycle
    std::vector<double> cycles;
};

struct Line {
    Scenario scenario;
    std::string name;
    int port = 0;
    std::unique_ptr<sim::DeviceModel> model;
    std::unique_ptr<sim::PtyServer> server;
    std::vector<catalog::GroupClass> classes;  // per signal of the poll order
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Runs every line's poller for `seconds` with slow groups every `slowMs`.
std::map<std::string, Seen> Run(std::vector<std::unique_ptr<Line>>& lines, const HostFolder& host, int baud,
                                int seconds, int everyMs, int slowMs) {
    UnitStore store;
    std::vector<LineConfig> configs;
    for (const auto& line : lines) {
        LineConfig c;
        c.name = line->name;
        c.port = std::to_string(line->port);
        c.portNumber = line->port;
        c.table = line->scenario.type;
        c.settings.baudRate = static_cast<uint32_t>(baud);
        for (int a = 1; a <= line->scenario.units; ++a) c.addresses.push_back(a);
        c.everyMs = everyMs;
        c.slowEveryMs = slowMs;
        c.maxAgeMs = 600000;  // a unit stays online through the longest cycle here
        c.hostDir = host.Path();
        store.AddLine(c);
        configs.push_back(c);
        const catalog::TypeFacts* facts = catalog::FindTypeFacts(c.table);
        line->classes = catalog::SignalClasses(*facts, *store.Signals(c.name));
    }
    // Each reading's time as the outputs see it, per unit and signal.
    std::mutex mutex;
    std::map<std::string, Seen> seen;
    std::map<std::pair<std::string, int>, std::map<std::string, double>> last;
    const int listener = store.AddListener([&](service::UnitEvent event, const service::UnitId& id) {
        if (event != service::UnitEvent::kState) return;
        service::UnitSnapshot snap;
        if (!store.Snapshot(id, &snap)) return;
        const Line* line = nullptr;
        for (const auto& l : lines)
            if (l->name == id.line) line = l.get();
        if (line == nullptr) return;
        std::lock_guard<std::mutex> lock(mutex);
        auto& times = last[{id.line, id.address}];
        Seen& s = seen[id.line];
        for (size_t i = 0; i < snap.signals->size(); ++i) {
            const std::string& signal = (*snap.signals)[i].signal;
            auto r = snap.readings.find(signal);
            if (r == snap.readings.end() || !r->second.good) continue;
            const double at = r->second.answeredUnix;
            auto before = times.find(signal);
            if (before != times.end() && at > before->second) {
                const double gap = at - before->second;
                if (line->classes[i] == catalog::GroupClass::kFast) s.fastGapsS.push_back(gap);
                else s.slowWorstS = std::max(s.slowWorstS, gap);
            }
            times[signal] = at;
        }
    });
    std::vector<std::unique_ptr<service::Poller>> pollers;
    for (const LineConfig& c : configs) pollers.push_back(std::make_unique<service::Poller>(c, store));
    for (auto& p : pollers) {
        std::string why;
        if (!p->Start(&why)) {
            std::fprintf(stderr, "a line will not start: %s\n", why.c_str());
            return {};
        }
    }
    std::map<std::string, uint64_t> cyclesSeen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const service::LineSnapshot& l : store.Lines()) {
            if (l.cycles != cyclesSeen[l.name] && cyclesSeen[l.name] > 0) {
                std::lock_guard<std::mutex> lock(mutex);
                seen[l.name].cycles.push_back(l.lastCycleSeconds);
            }
            cyclesSeen[l.name] = l.cycles;
        }
    }
    for (auto& p : pollers) p->RequestStop();
    for (auto& p : pollers) p->Join();
    store.RemoveListener(listener);
    for (const service::LineSnapshot& l : store.Lines()) {
        Seen& s = seen[l.name];
        s.slowSeconds = l.slowSeconds;
        s.slowExchanges = l.slowExchanges;
        s.cycleS = Median(s.cycles);
    }
    return seen;
}

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    const int baud = options.Int("baud", 9600);
    const int turnaround = options.Int("turnaround", 10);
    const int seconds = options.Int("seconds", 150);
    const int slowS = options.Int("slow", 60);
    const std::string config = options.Text("config", DefaultConfigDir());
    HostFolder host(config);
    const int everyMs = 100;  // shorter than any cycle here: each line runs flat out

    // The upsnxr lines, then each other UPS type with more than two groups and a simulator.
    std::vector<Scenario> scenarios = {{"upsnxr.ini", 4}, {"upsnxr.ini", 20}};
    for (const BenchType& type : MeasurableTypes(config, nullptr)) {
        const catalog::TypeFacts* facts = catalog::FindTypeFacts(type.name);
        if (facts == nullptr || facts->kind != "UPS" || facts->groups.size() <= 2 || type.name == "upsnxr.ini" ||
            type.notes.completion == Completion::kNoLine || type.notes.completion == Completion::kNoRead ||
            type.notes.completion == Completion::kListenOnly)
            continue;
        scenarios.push_back({type.name, facts->addressSent && facts->firstAddress <= 1 && facts->lastAddress >= 4 ? 4 : 1});
    }
    sim::LinePacing pacing;
    pacing.baudRate = static_cast<uint32_t>(baud);
    pacing.turnaroundMs = turnaround;
    std::vector<std::unique_ptr<Line>> lines;
    for (size_t i = 0; i < scenarios.size(); ++i) {
        auto line = std::make_unique<Line>();
        line->scenario = scenarios[i];
        line->name = "line" + std::to_string(i + 1);
        line->port = 20 + static_cast<int>(i);
        line->model = sim::CreateModel(line->scenario.type);
        line->server = std::make_unique<sim::PtyServer>(*line->model, host.Path(), line->port, pacing);
        if (!line->server->Start()) {
            std::cerr << line->scenario.type << ": " << line->server->Error() << "\n";
            return 1;
        }
        lines.push_back(std::move(line));
    }

    // One period: slow_every just above every, so that each cycle (longer
    // than that) reads every group while the slow groups' line time is still
    // counted apart.
    std::cerr << "one period for all, " << seconds << " s ...\n";
    std::map<std::string, Seen> one = Run(lines, host, baud, seconds, everyMs, everyMs + 1);
    std::cerr << "per-group periods (slow every " << slowS << " s), " << seconds << " s ...\n";
    std::map<std::string, Seen> per = Run(lines, host, baud, seconds, everyMs, slowS * 1000);

    std::cout << "\n## periods: fast signals' period, one period for all against per-group periods (" << baud
              << " baud, 8N1, turnaround " << turnaround << " ms, slow groups every " << slowS << " s, " << seconds
              << " s a run)\n\n";
    Table table({"type", "units", "slow groups", "one period p50 / worst s", "per-group p50 / worst s", "ratio p50",
                 "slow line time / h: one period", "per-group", "at 10 min", "slow worst / period"});
    double worstUpsnxr = 0;
    for (const auto& line : lines) {
        const Seen& a = one[line->name];
        const Seen& b = per[line->name];
        const catalog::TypeFacts* facts = catalog::FindTypeFacts(line->scenario.type);
        const std::vector<catalog::GroupClass> groups =
            catalog::GroupClasses(*facts, catalog::TableSignals(host.Path(), line->scenario.type));
        const int slowGroups = static_cast<int>(std::count(groups.begin(), groups.end(), catalog::GroupClass::kSlow));
        const double p50a = Percentile(a.fastGapsS, 0.5), p50b = Percentile(b.fastGapsS, 0.5);
        const double ratio = p50a > 0 ? p50b / p50a : 0;
        if (line->scenario.type == "upsnxr.ini") worstUpsnxr = std::max(worstUpsnxr, ratio);
        // Per hour: the run's slow line time scaled; at 10 min: one read of each slow group of each unit per 10 min.
        const double perSlowRead = b.slowExchanges > 0 ? b.slowSeconds / static_cast<double>(b.slowExchanges) : 0;
        const double at10 = perSlowRead * slowGroups * line->scenario.units * 6;
        table.Row({line->scenario.type, std::to_string(line->scenario.units), std::to_string(slowGroups),
                   Fixed(p50a, 2) + " / " + Fixed(Percentile(a.fastGapsS, 1.0), 2),
                   Fixed(p50b, 2) + " / " + Fixed(Percentile(b.fastGapsS, 1.0), 2),
                   slowGroups > 0 ? Fixed(ratio, 3) : "-",
                   Fixed(a.slowSeconds * 3600.0 / seconds, 0) + " s",
                   Fixed(b.slowSeconds * 3600.0 / seconds, 0) + " s", Fixed(at10, 1) + " s",
                   slowGroups > 0 && b.slowWorstS > 0 ? Fixed(b.slowWorstS / slowS, 2) : "-"});
    }
    table.Print();
    std::cout << "\n(slow line time / h: the line time the run spent on slow groups, per hour; at 10 min: the "
                 "default slow_every's share; slow worst / period: the longest time between two readings of a "
                 "slow signal over the slow period)\n";
    Target("periods: upsnxr fast-signal period per-group / one period, p50 (worst line)", Fixed(worstUpsnxr, 3),
           "<= 0.70", worstUpsnxr > 0 && worstUpsnxr <= 0.70);
    PrintTargets();
    std::cout << std::flush;
    return 0;
}
