// What one exchange costs the host on a paced terminal line: system calls,
// context switches and processor time of the thread that reads, per
// exchange, for every measurable device type at 9600 baud (the poll signals
// of one unit read in turn through the four exports, after a first round
// that is not counted). Beside them, how long after the answer's last byte
// went onto the line the read returned (the simulator stamps its last write).
//
// System calls are counted by strace attached to the reading thread alone
// (the simulator's threads are not counted), in a pass of their own; the
// processor time and the switches come from the thread's own usage in a
// pass without tracing. "line calls" leaves out the command table's reads
// (pread64, newfstatat, and the table's reopening), which are not the line's.
//
//   varnex_bench_wakeups [--baud RATE] [--turnaround MS] [--reps N] [--only TABLE]
//                        [--no-strace] [--config DIR]
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "kit/BenchKit.h"

using namespace varnex::bench;

namespace {

// Calls that are not the line's: the command table's reads, and the tracer's
// own stop of the thread when it lets go.
const char* const kNotTheLine[] = {"pread64", "newfstatat", "openat", "close", "kill", "restart_syscall"};

// The targets of an exchange on a terminal line.
constexpr double kCallsTarget = 10.0;
constexpr double kCpuTargetUs = 100.0;

struct Usage {
    double cpuUs = 0;
    long voluntary = 0;
    long involuntary = 0;
};

Usage ThreadUsage() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    Usage u;
    u.cpuUs = usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
              usage.ru_stime.tv_usec;
    u.voluntary = usage.ru_nvcsw;
    u.involuntary = usage.ru_nivcsw;
    return u;
}

long ThisThread() { return static_cast<long>(syscall(SYS_gettid)); }

// The tracer of thread `tid`, 0 when none.
long TracerOf(long tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10));
    return 0;
}

// strace -c on the calling thread while it is alive; Stop() gives the calls by name.
class SyscallCount {
public:
    explicit SyscallCount(const std::string& file) : m_file(file) {
        const long tid = ThisThread();
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        m_pid = fork();
        if (m_pid == 0) {
            const std::string target = std::to_string(tid);
            execlp("strace", "strace", "-c", "-q", "-o", file.c_str(), "-p", target.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid < 0) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (TracerOf(tid) == 0 && std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_attached = TracerOf(tid) != 0;
    }
    bool Attached() const { return m_attached; }

    std::map<std::string, long> Stop() {
        std::map<std::string, long> calls;
        if (m_pid <= 0) return calls;
        kill(m_pid, SIGINT);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        std::ifstream in(m_file);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            // % time, seconds, usecs/call, calls, [errors,] syscall
            if (w.size() < 5 || w.back() == "total" || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
            calls[w.back()] = std::stol(w[3]);
        }
        return calls;
    }
    ~SyscallCount() { Stop(); }

private:
    std::string m_file;
    pid_t m_pid = -1;
    bool m_attached = false;
};

// One pass: each poll signal read in turn until `reps` exchanges went to the
// line. The exchanges made, and the ms from the answer's last byte on the
// line to the read's return, one per exchange.
uint64_t Pass(SimLine& line, const std::vector<std::string>& polls, int reps, std::vector<double>* afterLast) {
    const uint64_t start = line.Requests();
    size_t next = 0;
    while (line.Requests() - start < static_cast<uint64_t>(reps)) {
        const uint64_t before = line.Requests();
        line.Read(1, polls[next++ % polls.size()]);
        const auto returned = std::chrono::steady_clock::now();
        if (afterLast != nullptr && line.Requests() != before && line.LastSentAt().time_since_epoch().count() != 0)
            afterLast->push_back(std::chrono::duration<double, std::milli>(returned - line.LastSentAt()).count());
    }
    return line.Requests() - start;
}

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    const uint32_t baud = static_cast<uint32_t>(options.Int("baud", 9600));
    const int turnaround = options.Int("turnaround", 10);
    const int reps = options.Int("reps", 20);
    const std::string only = options.Text("only", "");
    const bool trace = !options.Flag("no-strace");
    const std::string config = options.Text("config", DefaultConfigDir());
    HostFolder host(config);

    std::vector<std::string> left;
    Table table({"type", "answer end", "exchanges", "system calls", "line calls", "of them poll/read/sleep",
                 "voluntary switches", "CPU us", "after last byte p50 ms", "max ms"});
    std::vector<std::string> details;  // each type's calls per exchange, by name
    int port = 20;
    for (const BenchType& type : MeasurableTypes(config, &left)) {
        if (!only.empty() && type.name != only) continue;
        const Completion c = type.notes.completion;
        if (c == Completion::kNoLine || c == Completion::kNoRead || c == Completion::kListenOnly) continue;
        SimLine line(host, type.name, port++, baud, turnaround);
        if (!line.Ok()) {
            std::cout << type.name << ": " << line.Error() << "\n";
            continue;
        }
        const SignalPlan plan = DiscoverSignals(line, host, 1, type.notes);
        std::vector<std::string> polls;
        for (size_t i = 0; i < plan.signals.size(); ++i)
            if (plan.polls[i]) polls.push_back(plan.signals[i]);
        if (polls.empty()) continue;
        // A round first: the line has answered every request once.
        Pass(line, polls, static_cast<int>(polls.size()), nullptr);

        Usage before = ThreadUsage();
        std::vector<double> afterLast;
        const uint64_t untraced = Pass(line, polls, reps, &afterLast);
        Usage after = ThreadUsage();
        const double n = static_cast<double>(untraced);

        std::string calls = "n/a", lineCalls = "n/a", detail = "";
        if (trace) {
            SyscallCount count(host.Path() + "/strace-" + type.name + ".txt");
            if (count.Attached()) {
                const uint64_t traced = Pass(line, polls, reps, nullptr);
                std::map<std::string, long> byName = count.Stop();
                long all = 0, table = 0;
                for (const auto& entry : byName) all += entry.second;
                for (const char* name : kNotTheLine) table += byName[name];
                const double t = static_cast<double>(traced);
                const double perLine = (all - table) / t;
                calls = Fixed(all / t, 1);
                lineCalls = Fixed(perLine, 1);
                detail = Fixed(byName["poll"] / t, 1) + "/" + Fixed(byName["read"] / t, 1) + "/" +
                         Fixed(byName["clock_nanosleep"] / t, 1);
                std::string each;
                for (const auto& entry : byName)
                    if (entry.second / t >= 0.05) each += " " + entry.first + " " + Fixed(entry.second / t, 2);
                details.push_back(type.name + ":" + each);
                Target("system calls per exchange on a terminal line, " + type.name + " (line)",
                       Fixed(perLine, 1), "<= " + Fixed(kCallsTarget, 0), perLine <= kCallsTarget);
            } else {
                calls = lineCalls = "no strace";
            }
        }
        const double cpuUs = (after.cpuUs - before.cpuUs) / n;
        Target("CPU per exchange on a terminal line, " + type.name, Fixed(cpuUs, 0) + " us",
               "<= " + Fixed(kCpuTargetUs, 0) + " us", cpuUs <= kCpuTargetUs);
        std::vector<double> sorted = afterLast;
        std::sort(sorted.begin(), sorted.end());
        table.Row({type.name, CompletionName(c), std::to_string(untraced), calls, lineCalls, detail,
                   Fixed((after.voluntary - before.voluntary) / n, 1), Fixed(cpuUs, 0),
                   sorted.empty() ? "-" : Fixed(Median(afterLast), 2), sorted.empty() ? "-" : Fixed(sorted.back(), 2)});
    }
    std::cout << "One exchange at " << baud << " baud on a pseudo-terminal, per exchange of the reading thread\n";
    table.Print();
    if (!details.empty()) std::cout << "\nSystem calls per exchange, by name:\n";
    for (const std::string& line : details) std::cout << "  " << line << "\n";
    for (const std::string& why : left) std::cout << "left out: " << why << "\n";
    PrintTargets();
    return 0;
}
