// Eight lines polled at once from eight host threads, one instance each, of
// mixed device types: the time until all eight have finished a poll cycle,
// against the slowest line's cycle when it runs alone. Lines must not wait on
// each other, so the two should be nearly the same.
//
//   varnex_bench_lines [--lines N] [--units N] [--baud RATE] [--turnaround MS] [--config DIR]
#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

#include "kit/BenchKit.h"

using namespace varnex;
using namespace varnex::bench;

namespace {

struct Line {
    std::unique_ptr<SimLine> sim;
    std::vector<std::string> order;
    double aloneMs = 0;
    double togetherMs = 0;
    int failures = 0;
};

double Cycle(Line& line, int units) {
    const double start = NowMs();
    for (int unit = 1; unit <= units; ++unit)
        for (const std::string& signal : line.order)
            if (line.sim->Read(unit, signal) != 0) ++line.failures;
    return NowMs() - start;
}

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    const int count = options.Int("lines", 8);
    const int units = options.Int("units", 2);
    const uint32_t baud = static_cast<uint32_t>(options.Int("baud", 9600));
    const int turnaround = options.Int("turnaround", 10);
    const std::string config = options.Text("config", DefaultConfigDir());
    HostFolder host(config);

    // Types that talk on the line, spread over the device-type table so that
    // the lines mix protocol families and answer rules.
    std::vector<BenchType> types;
    for (const BenchType& type : MeasurableTypes(config, nullptr))
        if (type.notes.completion != Completion::kNoLine && type.notes.completion != Completion::kNoRead)
            types.push_back(type);
    if (types.empty()) {
        std::cerr << "no device type to measure\n";
        return 1;
    }

    std::vector<Line> lines(static_cast<size_t>(count));
    {
        // Set up side by side: each line finds its poll signals and fills its units' answers.
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                Line& line = lines[static_cast<size_t>(i)];
                const size_t pick = types.size() >= static_cast<size_t>(count)
                                        ? static_cast<size_t>(i) * types.size() / static_cast<size_t>(count)
                                        : static_cast<size_t>(i) % types.size();
                const BenchType& type = types[pick];
                line.sim = std::make_unique<SimLine>(host, type.name, 20 + i, baud, turnaround);
                if (!line.sim->Ok()) return;
                line.order = DiscoverSignals(*line.sim, host, 1, type.notes).CycleOrder();
                Cycle(line, units);
                line.failures = 0;
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    for (Line& line : lines) {
        if (!line.sim->Ok()) {
            std::cerr << line.sim->Type() << ": " << line.sim->Error() << "\n";
            return 1;
        }
    }

    // Each line alone.
    double slowest = 0;
    for (Line& line : lines) {
        line.aloneMs = Cycle(line, units);
        slowest = std::max(slowest, line.aloneMs);
    }

    // All at once, started together.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (Line& line : lines) {
        threads.emplace_back([&] {
            ++ready;
            while (!go.load()) std::this_thread::yield();
            line.togetherMs = Cycle(line, units);
        });
    }
    while (ready.load() < count) std::this_thread::yield();
    const double start = NowMs();
    go = true;
    for (std::thread& thread : threads) thread.join();
    const double all = NowMs() - start;

    std::cout << "## lines: " << count << " lines at once from " << count << " threads, " << units
              << " units each, " << baud << " baud (8N1, turnaround " << turnaround << " ms)\n\n";
    Table table({"line", "type", "signals a unit", "alone ms", "together ms", "ratio", "failed reads"});
    int failures = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        failures += line.failures;
        table.Row({"com" + std::to_string(line.sim->Port()), line.sim->Type(), std::to_string(line.order.size()),
                   Fixed(line.aloneMs, 0), Fixed(line.togetherMs, 0), Fixed(line.togetherMs / line.aloneMs, 3),
                   std::to_string(line.failures)});
    }
    table.Row({"all", "", "", Fixed(slowest, 0) + " (slowest)", Fixed(all, 0), Fixed(all / slowest, 3),
               std::to_string(failures)});
    table.Print();
    Target("8 lines at once", "ratio " + Fixed(all / slowest, 3) + " of the slowest line", "<= 1.10",
           all / slowest <= 1.10 && failures == 0);
    PrintTargets();
    return 0;
}
