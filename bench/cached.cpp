// Reads served from the answer cache, through the four exports, command-table
// reading included: for every measurable type, a signal that its group's last
// answer serves, read over and over while that answer is fresh.
//
//   varnex_bench_cached [--ms MS] [--only TABLE] [--config DIR] [--host DIR]
//
// The tables are fresh copies of --config's, as just after an edit (the
// library then compares each table's bytes on every read); --host reads a
// host folder's own tables in place, at rest as they are between edits.
#include <algorithm>
#include <fstream>
#include <iostream>

#include "kit/BenchKit.h"

using namespace varnex;
using namespace varnex::bench;

int main(int argc, char** argv) {
    Options options(argc, argv);
    const double spend = options.Int("ms", 300);
    const std::string only = options.Text("only", "");
    const std::string config = options.Text("config", DefaultConfigDir());
    const std::string hostDir = options.Text("host", "");
    HostFolder host(config, hostDir);

    std::cout << "## cached: reads served from the cache through the exports, the command table read on each ("
              << spend << " ms of reads a type, " << (hostDir.empty() ? "tables just copied" : "tables at rest in " + hostDir)
              << ")\n\n";
    Table table({"type", "signal", "table bytes", "reads/s", "us a read", "limit us", "ratio"});
    int port = 30;
    double worstUs = 0;
    std::string worstRead = "-";
    bool allServed = true;
    for (const BenchType& type : MeasurableTypes(config, nullptr)) {
        if (!only.empty() && type.name != only) continue;
        if (type.notes.completion == Completion::kNoRead) continue;
        // A fast line: only the first answer crosses it.
        SimLine line(host, type.name, port++, 115200, 0);
        if (!line.Ok()) continue;
        const SignalPlan plan = DiscoverSignals(line, host, 1, type.notes);
        // The first and the last signal its group's answer serves: the
        // command table's section near its top and near its end.
        std::vector<std::string> served;
        for (size_t i = 0; i < plan.signals.size(); ++i)
            if (!plan.polls[i]) served.push_back(plan.signals[i]);
        const std::string firstServed = plan.FirstServed();
        std::vector<std::string> chosen;
        if (!firstServed.empty()) chosen = {firstServed, served.back()};
        if (type.notes.completion == Completion::kNoLine && !plan.signals.empty())
            chosen = {plan.signals.front(), plan.signals.back()};
        if (chosen.size() == 2 && chosen[0] == chosen[1]) chosen.pop_back();
        const size_t tableBytes = host.ReadTable(type.name).size();
        if (chosen.empty()) {
            table.Row({type.name, "-", std::to_string(tableBytes), "-", "-", "-", "no signal served from the cache"});
            continue;
        }
        for (const std::string& signal : chosen) {
            // Every group's answer fresh, so that no read goes to the line.
            for (size_t i = 0; i < plan.signals.size(); ++i)
                if (plan.polls[i]) line.Read(1, plan.signals[i]);
            const uint64_t requests = line.Requests();
            long reads = 0;
            int failed = 0;
            const double start = NowMs();
            double now = start;
            while (now - start < spend) {
                for (int i = 0; i < 100; ++i)
                    if (line.Read(1, signal) != 0) ++failed;
                reads += 100;
                now = NowMs();
            }
            const double us = (now - start) * 1000.0 / static_cast<double>(reads);
            const bool served = line.Requests() == requests && failed == 0;
            table.Row({type.name, signal, std::to_string(tableBytes), Fixed(reads * 1000.0 / (now - start), 0),
                       Fixed(us, 2), "10", served ? Fixed(us / 10.0, 3) : "reads went to the line or failed"});
            if (us > worstUs || !served) {
                worstUs = std::max(worstUs, us);
                worstRead = type.name + " " + signal;
            }
            allServed = allServed && served;
        }
    }
    table.Print();
    Target("cached read through the exports (worst: " + worstRead + ")", Fixed(worstUs, 2) + " us", "<= 10 us",
           worstUs <= 10.0 && allServed);
    PrintTargets();
    return 0;
}
