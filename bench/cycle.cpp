// A full poll cycle of a multi-drop line: every signal of every unit, group
// by group (each poll signal, then the signals its answer serves), through
// the four exports. Measured against the least time the line allows (every
// exchange's bytes at the character time, its turnaround and its guard),
// beside the same cycle under the fixed-window rule, and the oldest data a
// host holds: the longest time between two answers of one group of a unit
// in two cycles running one after the other.
//
//   varnex_bench_cycle [--type TABLE] [--units N] [--baud RATE] [--turnaround MS]
//                      [--full-fixed] [--config DIR]
//
// The fixed-window cycle costs about 3 s per exchange; unless --full-fixed is
// given it is the sum of one fixed-window exchange per answer group (measured
// side by side on lines of their own) times the units.
#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "comm/SerialPort.h"
#include "kit/BenchKit.h"

using namespace varnex;
using namespace varnex::bench;

namespace {

struct CycleFigures {
    double ms = 0;
    uint64_t bytes = 0;
    uint64_t exchanges = 0;
    int failures = 0;
};

// One cycle; the end of each poll is noted in `answered` by (unit, signal).
CycleFigures RunCycle(SimLine& line, int units, const std::vector<std::string>& order,
                      const std::set<std::string>& polls, std::map<std::pair<int, std::string>, double>* answered) {
    CycleFigures f;
    const uint64_t bytes0 = line.BytesIn() + line.BytesOut(), req0 = line.Requests();
    const double start = NowMs();
    for (int unit = 1; unit <= units; ++unit) {
        for (const std::string& signal : order) {
            if (line.Read(unit, signal) != 0) ++f.failures;
            if (answered != nullptr && polls.count(signal) != 0) (*answered)[{unit, signal}] = NowMs();
        }
    }
    f.ms = NowMs() - start;
    f.bytes = line.BytesIn() + line.BytesOut() - bytes0;
    f.exchanges = line.Requests() - req0;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    const std::string type = options.Text("type", "upsnxr.ini");
    const int units = options.Int("units", 20);
    const uint32_t baud = static_cast<uint32_t>(options.Int("baud", 9600));
    const int turnaround = options.Int("turnaround", 10);
    HostFolder host(options.Text("config", DefaultConfigDir()));

    SimLine line(host, type, 11, baud, turnaround);
    if (!line.Ok()) {
        std::cerr << type << ": " << line.Error() << "\n";
        return 1;
    }
    const SignalPlan plan = DiscoverSignals(line, host, 1, NotesFor(type));
    const std::vector<std::string> order = plan.CycleOrder();
    std::set<std::string> polls;
    for (size_t i = 0; i < plan.signals.size(); ++i)
        if (plan.polls[i]) polls.insert(plan.signals[i]);

    // The first cycle fills every unit's answers (a signal whose group holds
    // no answer yet sends a request of its own); the second is measured, and
    // the third tells how old a group's answer gets before it is replaced.
    std::map<std::pair<int, std::string>, double> first, second;
    RunCycle(line, units, order, polls, nullptr);
    const CycleFigures cycle = RunCycle(line, units, order, polls, &first);
    const CycleFigures next = RunCycle(line, units, order, polls, &second);
    double oldest = 0;
    for (const auto& [key, at] : second) {
        const auto before = first.find(key);
        if (before != first.end()) oldest = std::max(oldest, at - before->second);
    }
    const double charMs = line.CharacterMs();
    const double limit = static_cast<double>(cycle.bytes) * charMs +
                         static_cast<double>(cycle.exchanges) * (turnaround + GuardMs(charMs));

    // The fixed-window rule.
    double fixedMs = 0;
    std::string fixedHow;
    if (options.Flag("full-fixed")) {
        CSerialPort::SetFixedWindowForBench(true);  // for this thread's reads
        fixedMs = RunCycle(line, units, order, polls, nullptr).ms;
        CSerialPort::SetFixedWindowForBench(false);
        fixedHow = "a whole cycle";
    } else {
        std::vector<std::string> groups(polls.begin(), polls.end());
        std::vector<double> took(groups.size(), 0);
        std::vector<std::thread> threads;
        for (size_t g = 0; g < groups.size(); ++g) {
            threads.emplace_back([&, g] {
                SimLine own(host, type, 60 + static_cast<int>(g), baud, turnaround);
                // As in the cycle: the line has just answered (the guard is due).
                if (own.Ok()) own.Read(1, groups[g]);
                CSerialPort::SetFixedWindowForBench(true);
                const double start = NowMs();
                if (own.Ok() && own.Read(1, groups[g]) == 0) took[g] = NowMs() - start;
                CSerialPort::SetFixedWindowForBench(false);
            });
        }
        for (std::thread& thread : threads) thread.join();
        double perUnit = 0;
        for (double ms : took) perUnit += ms;
        fixedMs = perUnit * units;
        fixedHow = "one exchange per group (" + Fixed(perUnit, 0) + " ms a unit) x " + std::to_string(units) +
                   " units";
    }

    std::cout << "## cycle: " << units << " units of " << type << " on one line at " << baud
              << " baud (8N1, turnaround " << turnaround << " ms), " << order.size() << " signals a unit, "
              << polls.size() << " answer groups\n\n";
    Table table({"figure", "value", "limit", "ratio"});
    table.Row({"cycle ms", Fixed(cycle.ms, 0), Fixed(limit, 0), Fixed(cycle.ms / limit, 3)});
    table.Row({"next cycle ms", Fixed(next.ms, 0), "", Fixed(next.ms / limit, 3)});
    table.Row({"exchanges", std::to_string(cycle.exchanges), std::to_string(units * polls.size()), ""});
    table.Row({"reads", std::to_string(static_cast<size_t>(units) * order.size()),
               std::to_string(cycle.failures) + " failed", ""});
    table.Row({"line bytes", std::to_string(cycle.bytes), "", ""});
    table.Row({"oldest data age ms", Fixed(oldest, 0), "60000 (freshness limit)",
               Fixed(oldest / cycle.ms, 3) + " cycles"});
    table.Row({"fixed-window cycle ms", Fixed(fixedMs, 0), fixedHow, Fixed(fixedMs / cycle.ms, 1) + "x slower"});
    table.Print();

    Target("cycle " + std::to_string(units) + "x" + type + " @" + std::to_string(baud),
           "ratio " + Fixed(cycle.ms / limit, 3), "<= 1.15", cycle.ms / limit <= 1.15 && cycle.failures == 0);
    Target("cycle against fixed window", Fixed(fixedMs / cycle.ms, 1) + "x faster", ">= 10x",
           fixedMs / cycle.ms >= 10);
    PrintTargets();
    return 0;
}
