// One poll through the four exports, for every measurable device type at
// 2400, 9600 and 19200 baud, against the least time the line allows: the
// request and answer bytes at the character time, the unit's turnaround and
// the guard before the request. Beside it, in the same run, the same
// exchange under the fixed-window rule (the read ends only when its buffer
// is full or its window closes), so that the gain is measured, not recalled.
// Then the same exchanges at 9600 and 19200 baud over a serial device server
// (ser2net on loopback, raw TCP and RFC 2217), beside the terminal's in the
// same run.
//
//   varnex_bench_exchange [--turnaround MS] [--reps N] [--fixed-reps N]
//                         [--no-fixed] [--no-network] [--only TABLE] [--config DIR]
#include <algorithm>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

#include "comm/SerialPort.h"
#include "kit/BenchKit.h"

using namespace varnex;
using namespace varnex::bench;

namespace {

const uint32_t kRates[] = {2400, 9600, 19200};
// Instances live at once while the fixed-window exchanges run side by side
// (the instance table holds 20).
constexpr size_t kBatch = 16;

struct Figures {
    bool ok = false;
    std::string error;
    double medianMs = 0;
    uint64_t requestBytes = 0;
    uint64_t answerBytes = 0;
};

// `reps` exchanges of `signal` on `line`, one after the other.
Figures MeasureOn(SimLine& line, const std::string& signal, int reps) {
    Figures f;
    if (!line.Ok()) {
        f.error = line.Error();
        return f;
    }
    std::vector<double> times;
    uint64_t in = 0, out = 0, requests = 0;
    for (int i = 0; i < reps; ++i) {
        const uint64_t in0 = line.BytesIn(), out0 = line.BytesOut(), req0 = line.Requests();
        const double start = NowMs();
        const int rc = line.Read(1, signal);
        const double took = NowMs() - start;
        if (rc != 0) {
            f.error = "read gave " + std::to_string(rc);
            return f;
        }
        times.push_back(took);
        in += line.BytesIn() - in0;
        out += line.BytesOut() - out0;
        requests += line.Requests() - req0;
    }
    const uint64_t per = std::max<uint64_t>(1, requests != 0 ? requests : static_cast<uint64_t>(reps));
    f.requestBytes = in / per;
    f.answerBytes = out / per;
    f.medianMs = Median(times);
    f.ok = true;
    return f;
}

// The same on a line of its own, after one exchange that is not counted (so
// that every counted one has the guard of a line that has just answered).
Figures Measure(const HostFolder& host, const BenchType& type, const std::string& signal, int port,
                uint32_t baud, int turnaround, int reps, LineKind kind = LineKind::kTerminal) {
    SimLine line(host, type.name, port, baud, turnaround, kind);
    if (line.Ok()) line.Read(1, signal);
    return MeasureOn(line, signal, reps);
}

struct Job {
    size_t type;
    uint32_t baud;
    int port;
    Figures figures;
};

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    const int turnaround = options.Int("turnaround", 10);
    const int fixedReps = options.Int("fixed-reps", 1);
    const std::string only = options.Text("only", "");
    HostFolder host(options.Text("config", DefaultConfigDir()));

    std::vector<std::string> left;
    std::vector<BenchType> types;
    for (BenchType& type : MeasurableTypes(options.Text("config", DefaultConfigDir()), &left))
        if (only.empty() || type.name == only) types.push_back(type);

    // Each type's poll signal, found once on a fast line.
    std::vector<std::string> signals(types.size());
    int port = 10;
    for (size_t t = 0; t < types.size(); ++t) {
        SimLine line(host, types[t].name, port, 19200, turnaround);
        if (!line.Ok()) continue;
        const SignalPlan plan = DiscoverSignals(line, host, 1, types[t].notes);
        // A type that never uses the line is timed on its first signal.
        if (types[t].notes.completion == Completion::kNoLine)
            signals[t] = plan.signals.empty() ? "" : plan.signals.front();
        else
            signals[t] = plan.FirstPoll();
    }

    // The answer rules: one line at a time, so that nothing else runs beside them.
    std::map<std::pair<size_t, uint32_t>, Figures> measured;
    for (uint32_t baud : kRates) {
        const int reps = options.Int("reps", baud <= 2400 ? 3 : 5);
        for (size_t t = 0; t < types.size(); ++t) {
            if (signals[t].empty()) continue;
            measured[{t, baud}] = Measure(host, types[t], signals[t], port, baud, turnaround, reps);
        }
    }

    // The fixed-window rule: each exchange waits out its window, so they run
    // side by side, each on its own line.
    std::map<std::pair<size_t, uint32_t>, Figures> fixed;
    if (!options.Flag("no-fixed")) {
        std::vector<Job> jobs;
        int next = 40;
        for (uint32_t baud : kRates)
            for (size_t t = 0; t < types.size(); ++t)
                if (!signals[t].empty() && types[t].notes.completion != Completion::kNoLine)
                    jobs.push_back(Job{t, baud, next++, {}});
        for (size_t at = 0; at < jobs.size(); at += kBatch) {
            std::vector<std::thread> threads;
            for (size_t j = at; j < jobs.size() && j < at + kBatch; ++j) {
                threads.emplace_back([&, j] {
                    Job& job = jobs[j];
                    SimLine line(host, types[job.type].name, job.port, job.baud, turnaround);
                    // One exchange under the answer rule first, as in the
                    // measurement above; then the same under the fixed window
                    // (the switch holds for this thread's reads only).
                    if (line.Ok()) line.Read(1, signals[job.type]);
                    CSerialPort::SetFixedWindowForBench(true);
                    job.figures = MeasureOn(line, signals[job.type], fixedReps);
                    CSerialPort::SetFixedWindowForBench(false);
                });
            }
            for (std::thread& thread : threads) thread.join();
        }
        for (const Job& job : jobs) fixed[{job.type, job.baud}] = job.figures;
    }

    std::cout << "## exchange: one poll through the exports (8N1, turnaround " << turnaround
              << " ms; median of " << options.Int("reps", 3) << " exchanges at 2400 baud, "
              << options.Int("reps", 5) << " at 9600 and 19200; fixed window: " << fixedReps
              << " exchange each, lines side by side)\n\n";
    // The summary gives the worst ratio of each rate among the answers whose end is known.
    struct Worst {
        double ratio = 0;
        double allowed = 0;
        std::string type;
    };
    std::map<uint32_t, Worst> worst;
    Table table({"type", "answer end", "baud", "req B", "ans B", "measured ms", "limit ms", "ratio", "allowed",
                 "fixed-window ms", "gain"});
    for (size_t t = 0; t < types.size(); ++t) {
        const Completion completion = types[t].notes.completion;
        if (signals[t].empty()) {
            table.Row({types[t].name, CompletionName(completion), "-", "-", "-", "-", "-", "-", "-", "-",
                       "no signal polls"});
            continue;
        }
        for (uint32_t baud : kRates) {
            const Figures& f = measured[{t, baud}];
            const std::string name = types[t].name + " " + signals[t];
            if (!f.ok) {
                table.Row({name, CompletionName(completion), std::to_string(baud), "-", "-", "-", "-", "-", "-", "-",
                           f.error});
                continue;
            }
            const double charMs = 10.0 * 1000.0 / baud;
            if (completion == Completion::kNoLine) {
                table.Row({name, CompletionName(completion), std::to_string(baud), "0", "0", Fixed(f.medianMs, 3),
                           "-", "-", "-", "-", "-"});
                continue;
            }
            double limit = WireLimitMs(f.requestBytes, f.answerBytes, charMs, turnaround);
            // A listen drops the line under way when it begins (it cannot know
            // where that line began), and takes the next whole one: up to two
            // talk periods and the wire time of a line.
            if (completion == Completion::kListenOnly)
                limit = 2.0 * types[t].notes.talkPeriodMs + static_cast<double>(f.answerBytes) * charMs;
            const double ratio = f.medianMs / limit;
            double allowed = 0;
            if (EndKnown(completion)) {
                allowed = baud <= 2400 ? 1.05 : 1.10;
            } else {
                allowed = (limit + QuietGapMs(charMs)) / limit;
            }
            const auto fw = fixed.find({t, baud});
            const bool haveFixed = fw != fixed.end() && fw->second.ok;
            table.Row({name, CompletionName(completion), std::to_string(baud), std::to_string(f.requestBytes),
                       std::to_string(f.answerBytes), Fixed(f.medianMs, 1), Fixed(limit, 1), Fixed(ratio, 3),
                       Fixed(allowed, 3), haveFixed ? Fixed(fw->second.medianMs, 0) : "-",
                       haveFixed ? Fixed(fw->second.medianMs / f.medianMs, 1) + "x" : "-"});
            if (EndKnown(completion)) {
                Worst& w = worst[baud];
                if (ratio > w.ratio) w = Worst{ratio, allowed, types[t].name};
            } else {
                Target("exchange " + types[t].name + " @" + std::to_string(baud) + " (" + CompletionName(completion) +
                           ")",
                       "ratio " + Fixed(ratio, 3), "<= " + Fixed(allowed, 3) + " (limit + quiet gap)",
                       ratio <= allowed);
            }
        }
    }
    table.Print();
    for (uint32_t baud : kRates) {
        const auto w = worst.find(baud);
        if (w == worst.end()) continue;
        Target("exchange, answer end known @" + std::to_string(baud) + " (worst: " + w->second.type + ")",
               "ratio " + Fixed(w->second.ratio, 3), "<= " + Fixed(w->second.allowed, 2),
               w->second.ratio <= w->second.allowed);
    }
    if (!options.Flag("no-network")) {
        // Each type on the terminal, then over raw TCP, then RFC 2217, one
        // after the other so that nothing else runs beside them.
        std::cout << "\n## exchange over a serial device server (ser2net on loopback) beside the terminal\n\n";
        const uint32_t kNetRates[] = {9600, 19200};
        const LineKind kKinds[] = {LineKind::kTerminal, LineKind::kRawTcp, LineKind::kRfc2217};
        Table net({"type", "baud", "terminal ms", "raw TCP ms", "ratio", "RFC 2217 ms", "ratio"});
        std::map<std::pair<uint32_t, LineKind>, Worst> netWorst;
        for (uint32_t baud : kNetRates) {
            const int reps = options.Int("reps", 5);
            for (size_t t = 0; t < types.size(); ++t) {
                const Completion completion = types[t].notes.completion;
                if (signals[t].empty() || completion == Completion::kNoLine || completion == Completion::kListenOnly)
                    continue;
                Figures by[3];
                for (int r = 0; r < 3; ++r)
                    by[r] = Measure(host, types[t], signals[t], port, baud, turnaround, reps, kKinds[r]);
                std::vector<std::string> row = {types[t].name + " " + signals[t], std::to_string(baud),
                                                by[0].ok ? Fixed(by[0].medianMs, 1) : by[0].error};
                for (int r = 1; r < 3; ++r) {
                    if (!by[0].ok || !by[r].ok) {
                        row.push_back(by[r].ok ? Fixed(by[r].medianMs, 1) : by[r].error);
                        row.push_back("-");
                        continue;
                    }
                    const double ratio = by[r].medianMs / by[0].medianMs;
                    row.push_back(Fixed(by[r].medianMs, 1));
                    row.push_back(Fixed(ratio, 3));
                    Worst& w = netWorst[{baud, kKinds[r]}];
                    if (ratio > w.ratio) w = Worst{ratio, 1.05, types[t].name};
                }
                net.Row(row);
            }
        }
        net.Print();
        for (const auto& entry : netWorst)
            Target(std::string("exchange over ") + LineKindName(entry.first.second) + " @" +
                       std::to_string(entry.first.first) + " (worst: " + entry.second.type + ")",
                   "ratio " + Fixed(entry.second.ratio, 3), "<= 1.05 of the terminal", entry.second.ratio <= 1.05);
    }
    if (!left.empty()) {
        std::cout << "\nnot measured:";
        for (const std::string& why : left) std::cout << " " << why << ";";
        std::cout << "\n";
    }
    PrintTargets();
    return 0;
}
