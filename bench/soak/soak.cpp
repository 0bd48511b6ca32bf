// The soak: many exchanges across several instances of every simulated
// device type, each on its own pseudo-terminal and its own thread, with line
// faults mixed in (spoiled frames, an echoing line, answers in pieces, a
// silent unit, a line that goes away and comes back). Bounded in exchanges
// and in time. Prints the process's resident memory and open descriptors at
// the start and at the end, which must not grow, and the read results by code.
//
//   soak [--exchanges N] [--seconds S] [--instances I] [--fault-every C]
//
// An exchange is a request that reached a simulator, plus a poll that found
// its line gone. The program's exit status is 1 when descriptors changed, when
// a healthy cycle did not read, or when an instance could not be created.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/DeviceManager.h"
#include "host/InstanceTable.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "support/TempDir.h"

using namespace varnex;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    long exchanges = 100000;
    int seconds = 120;
    int instances = 20;
    int faultEvery = 20;  // every this many cycles of an instance, one with a fault
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return false;
        if (i + 1 >= argc) return false;
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (value <= 0) return false;
        if (arg == "--exchanges")
            options->exchanges = value;
        else if (arg == "--seconds")
            options->seconds = static_cast<int>(value);
        else if (arg == "--instances")
            options->instances = static_cast<int>(std::min(value, 20L));
        else if (arg == "--fault-every")
            options->faultEvery = static_cast<int>(value);
        else
            return false;
    }
    return true;
}

// What the process holds: resident memory and open descriptors.
struct Footprint {
    long rssKb = -1;
    int fds = -1;
};

Footprint Measure() {
    Footprint f;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) f.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
    if (DIR* dir = opendir("/proc/self/fd")) {
        int count = 0;
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
        f.fds = count - 1;  // the directory's own descriptor
    }
    return f;
}

void Print(const char* when, const Footprint& f) {
    std::printf("%-16s VmRSS %7ld kB   open descriptors %4d\n", when, f.rssKb, f.fds);
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The signal sections of a command table ("[cmd-N]"), in number order.
std::vector<std::string> SignalsOf(const std::string& table) {
    std::vector<int> numbers;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        size_t open = line.find('[');
        if (open == std::string::npos) continue;
        std::string head = line.substr(open + 1);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) {
            return static_cast<char>(std::tolower(c));
        });
        if (head.compare(0, 4, "cmd-") != 0) continue;
        int n = std::atoi(head.c_str() + 4);
        if (n > 0) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<std::string> names;
    for (int n : numbers) names.push_back("cmd-" + std::to_string(n));
    return names;
}

// Read results by code, without allocating while the soak runs.
class CodeCount {
public:
    void Add(int code) {
        for (Entry& e : m_entries) {
            if (e.count != 0 && e.code == code) {
                ++e.count;
                return;
            }
            if (e.count == 0) {
                e.code = code;
                e.count = 1;
                return;
            }
        }
        ++m_other;
    }
    void Merge(const CodeCount& other) {
        for (const Entry& e : other.m_entries)
            for (long i = 0; i < e.count; ++i) Add(e.code);
        m_other += other.m_other;
    }
    void PrintAll() const {
        std::vector<Entry> sorted;
        for (const Entry& e : m_entries)
            if (e.count != 0) sorted.push_back(e);
        std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
        for (const Entry& e : sorted) std::printf("  %6d: %ld\n", e.code, e.count);
        if (m_other != 0) std::printf("  other: %ld\n", m_other);
    }

private:
    struct Entry {
        int code = 0;
        long count = 0;
    };
    Entry m_entries[32];
    long m_other = 0;
};

enum class Fault { kBadChecksum, kBadLength, kRtn, kGarbage, kEcho, kPieces, kTrailing, kGone, kSilent };
constexpr int kFaultKinds = 9;

const char* FaultName(Fault f) {
    switch (f) {
        case Fault::kBadChecksum: return "bad CHKSUM";
        case Fault::kBadLength: return "bad LENGTH";
        case Fault::kRtn: return "RTN error";
        case Fault::kGarbage: return "garbage before";
        case Fault::kEcho: return "echoing line";
        case Fault::kPieces: return "in pieces";
        case Fault::kTrailing: return "bytes after";
        case Fault::kGone: return "line gone";
        case Fault::kSilent: return "silent unit";
    }
    return "?";
}

sim::Faults FaultsOf(Fault f) {
    sim::Faults faults;
    switch (f) {
        case Fault::kBadChecksum: faults.badChecksum = true; break;
        case Fault::kBadLength: faults.badLength = true; break;
        case Fault::kRtn: faults.rtn = "04"; break;
        case Fault::kGarbage: faults.garbage = "\x01\x02zz"; break;
        case Fault::kEcho: faults.echo = true; break;
        case Fault::kPieces: faults.pieceSize = 9; faults.pieceGapMs = 2; break;
        case Fault::kTrailing: faults.trailing = "~2001\r"; break;
        case Fault::kSilent: faults.silent = true; break;
        case Fault::kGone: break;
    }
    return faults;
}

struct Unit {
    std::string table;
    int port = 0;
    int address = 1;
    std::vector<std::string> signals;
    std::unique_ptr<sim::DeviceModel> model;
    std::unique_ptr<sim::PtyServer> server;
    // The exchanges so far, brought up to date by the instance's own thread
    // after each cycle: the server counts its requests from 0 on each start.
    std::atomic<uint64_t> exchanges{0};
    uint64_t servedSeen = 0;
    CodeCount healthy, faulted;
    long cycles = 0;
    long failedHealthyCycles = 0;
    long faultCycles[kFaultKinds] = {};

    void CountServed() {
        const uint64_t served = server->RequestsServed();
        exchanges += served - servedSeen;
        servedSeen = served;
    }
    uint64_t Exchanges() const { return exchanges.load(); }
};

class Soak {
public:
    Soak(const Options& options, const std::string& configDir) : m_options(options), m_config(configDir) {}

    bool SetUp();
    void Run();
    bool Settle();
    void TearDown();
    bool Healthy() const;
    void Report() const;
    const Footprint& Halfway() const { return m_half; }

private:
    int Read(Unit& unit, const std::string& signal) {
        char value[96] = {};
        DriverArgs args{m_host.path().c_str(), unit.table.c_str(), unit.port, unit.address,
                        signal.c_str(), value, {}};
        return ReadInstance(args);
    }
    // Every signal of the table once; true when at least one read gave 0 and
    // none gave anything but 0 or -1 (a signal the type does not read).
    // *failures: the reads that gave anything else.
    bool Cycle(Unit& unit, CodeCount& counts, size_t limit = SIZE_MAX, long* failures = nullptr) {
        bool read = false;
        long failed = 0;
        size_t n = 0;
        for (const std::string& signal : unit.signals) {
            if (n++ >= limit) break;
            int rc = Read(unit, signal);
            counts.Add(rc);
            if (rc == 0) read = true;
            if (rc != 0 && rc != -1) ++failed;
        }
        if (failures != nullptr) *failures = failed;
        return read && failed == 0;
    }
    void Work(Unit& unit, size_t index);
    uint64_t Exchanges() const {
        uint64_t total = 0;
        for (const auto& unit : m_units) total += unit->Exchanges();
        return total;
    }

    Options m_options;
    std::string m_config;
    test::TempDir m_host;
    std::vector<std::unique_ptr<Unit>> m_units;
    std::atomic<bool> m_stop{false};
    double m_elapsedS = 0;
    Footprint m_half;
    uint64_t m_exchanges = 0;
};

bool Soak::SetUp() {
    std::vector<std::string> names;
    for (const std::string& name : sim::ModelNames()) {
        int row = DeviceTypeIndex(name.c_str());
        if (row >= 0 && DeviceTypes()[row].read != nullptr) names.push_back(name);
    }
    if (names.empty()) {
        std::fprintf(stderr, "soak: no simulated type has a driver\n");
        return false;
    }
    m_host.Write("com/.keep", "");
    setenv("VARNEX_COM_DIR", (m_host.path() + "/com").c_str(), 1);
    for (const std::string& name : names) {
        std::string table = Slurp(m_config + "/" + name);
        if (table.empty()) {
            std::fprintf(stderr, "soak: no command table %s in %s\n", name.c_str(), m_config.c_str());
            return false;
        }
        m_host.Write("config/" + name, table);
    }

    for (int i = 0; i < m_options.instances; ++i) {
        auto unit = std::make_unique<Unit>();
        unit->table = names[static_cast<size_t>(i) % names.size()];
        unit->port = i + 1;
        unit->signals = SignalsOf(Slurp(m_host.path() + "/config/" + unit->table));
        unit->model = sim::CreateModel(unit->table);
        unit->server = std::make_unique<sim::PtyServer>(*unit->model, m_host.path() + "/com", unit->port);
        if (!unit->server->Start()) {
            std::fprintf(stderr, "soak: %s\n", unit->server->Error().c_str());
            return false;
        }
        if (InitInstance(InitArgs{m_host.path().c_str(), unit->table.c_str(), unit->port, 0, 9600, 8, 0, 0,
                                  0}) != 1) {
            std::fprintf(stderr, "soak: cannot create %s on COM%d\n", unit->table.c_str(), unit->port);
            return false;
        }
        m_units.push_back(std::move(unit));
    }
    // One healthy cycle each, at the first address whose unit answers, so
    // that every allocation of first use is made before the start figures.
    std::vector<std::thread> warmUp;
    bool ok = true;
    std::mutex lock;
    for (auto& unit : m_units) {
        warmUp.emplace_back([this, &unit, &ok, &lock] {
            CodeCount ignored;
            for (int address = 1; address <= 4; ++address) {
                unit->address = address;
                if (Cycle(*unit, ignored)) return;
            }
            std::lock_guard<std::mutex> hold(lock);
            std::fprintf(stderr, "soak: %s on COM%d reads nothing at addresses 1 to 4\n",
                         unit->table.c_str(), unit->port);
            ok = false;
        });
    }
    for (auto& t : warmUp) t.join();
    for (auto& unit : m_units) unit->CountServed();
    return ok;
}

void Soak::Work(Unit& unit, size_t index) {
    while (!m_stop.load()) {
        ++unit.cycles;
        if (unit.cycles % m_options.faultEvery != 0) {
            if (!Cycle(unit, unit.healthy)) ++unit.failedHealthyCycles;
            unit.CountServed();
            continue;
        }
        // The faults take turns, each instance starting at its own one.
        const long turn = unit.cycles / m_options.faultEvery + static_cast<long>(index);
        const Fault fault = static_cast<Fault>(turn % kFaultKinds);
        ++unit.faultCycles[static_cast<int>(fault)];
        if (fault == Fault::kGone) {
            // The terminal closes and its link goes; every poll meanwhile
            // finds the line gone. Then a new terminal under the same link.
            unit.server->Stop();
            unit.CountServed();
            long refused = 0;
            Cycle(unit, unit.faulted, SIZE_MAX, &refused);
            unit.exchanges += static_cast<uint64_t>(refused);
            unit.servedSeen = 0;
            unit.server->Start();
        } else if (fault == Fault::kSilent) {
            // A silent unit costs its answer window: one poll only.
            unit.model->SetFaults(FaultsOf(fault));
            Cycle(unit, unit.faulted, 1);
            unit.model->ClearFaults();
        } else {
            unit.model->SetFaults(FaultsOf(fault));
            Cycle(unit, unit.faulted);
            unit.model->ClearFaults();
        }
        unit.CountServed();
    }
}

void Soak::Run() {
    const auto start = Clock::now();
    const uint64_t before = Exchanges();
    std::vector<std::thread> workers;
    for (size_t i = 0; i < m_units.size(); ++i) workers.emplace_back([this, i] { Work(*m_units[i], i); });
    auto lastReport = start;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto now = Clock::now();
        const uint64_t done = Exchanges() - before;
        const double seconds = std::chrono::duration<double>(now - start).count();
        if (done >= static_cast<uint64_t>(m_options.exchanges) || seconds >= m_options.seconds) break;
        // Halfway, in count or in time: the figures of a run that has settled.
        if (m_half.fds < 0 && (2 * done >= static_cast<uint64_t>(m_options.exchanges) ||
                               2 * seconds >= m_options.seconds))
            m_half = Measure();
        if (now - lastReport >= std::chrono::seconds(10)) {
            std::printf("  %5.0f s: %llu exchanges\n", seconds, static_cast<unsigned long long>(done));
            std::fflush(stdout);
            lastReport = now;
        }
    }
    m_stop = true;
    for (auto& t : workers) t.join();
    m_elapsedS = std::chrono::duration<double>(Clock::now() - start).count();
    m_exchanges = Exchanges() - before;
}

bool Soak::Settle() {
    // An instance that stopped right after its line went away opens it again
    // with its next poll: one healthy cycle each, so that the end figures
    // count the same lines as the start ones.
    std::atomic<bool> ok{true};
    std::vector<std::thread> settle;
    for (auto& unit : m_units) {
        settle.emplace_back([this, &unit, &ok] {
            CodeCount ignored;
            if (!Cycle(*unit, ignored)) ok = false;
        });
    }
    for (auto& t : settle) t.join();
    return ok.load();
}

void Soak::TearDown() {
    for (auto& unit : m_units) {
        UnInitInstance(m_host.path().c_str(), unit->table.c_str(), unit->port);
        unit->server->Stop();
    }
}

bool Soak::Healthy() const {
    for (const auto& unit : m_units)
        if (unit->failedHealthyCycles != 0) return false;
    return true;
}

void Soak::Report() const {
    std::printf("\n%llu exchanges in %.1f s (%.0f per second) over %zu instances\n",
                static_cast<unsigned long long>(m_exchanges), m_elapsedS,
                m_elapsedS > 0 ? static_cast<double>(m_exchanges) / m_elapsedS : 0.0, m_units.size());
    CodeCount healthy, faulted;
    long cycles = 0, failed = 0, faults[kFaultKinds] = {};
    for (const auto& unit : m_units) {
        healthy.Merge(unit->healthy);
        faulted.Merge(unit->faulted);
        cycles += unit->cycles;
        failed += unit->failedHealthyCycles;
        for (int k = 0; k < kFaultKinds; ++k) faults[k] += unit->faultCycles[k];
    }
    std::printf("instances:");
    for (const auto& unit : m_units) std::printf(" %s@COM%d/%d", unit->table.c_str(), unit->port, unit->address);
    std::printf("\n%ld read cycles, %ld healthy cycles that did not read\n", cycles, failed);
    for (const auto& unit : m_units)
        if (unit->failedHealthyCycles != 0)
            std::printf("  %s: %ld of %ld healthy cycles did not read\n", unit->table.c_str(),
                        unit->failedHealthyCycles, unit->cycles);
    std::printf("fault cycles:");
    for (int k = 0; k < kFaultKinds; ++k) std::printf(" %s %ld;", FaultName(static_cast<Fault>(k)), faults[k]);
    std::printf("\nreads of healthy cycles by result:\n");
    healthy.PrintAll();
    std::printf("reads of fault cycles by result:\n");
    faulted.PrintAll();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: soak [--exchanges N] [--seconds S] [--instances I (1-20)] [--fault-every C]\n");
        return 2;
    }
    setenv("VARNEX_LOG", "off", 0);
    const char* config = std::getenv("VARNEX_SOAK_CONFIG");
    std::printf("soak: up to %ld exchanges or %d s, %d instances, a fault every %d cycles\n",
                options.exchanges, options.seconds, options.instances, options.faultEvery);

    const Footprint baseline = Measure();
    int status = 0;
    {
        Soak soak(options, config != nullptr ? config : VARNEX_SOAK_CONFIG_DIR);
        if (!soak.SetUp()) {
            soak.TearDown();
            return 1;
        }
        const Footprint start = Measure();
        soak.Run();
        const bool settled = soak.Settle();
        const Footprint end = Measure();
        soak.TearDown();
        soak.Report();
        const Footprint after = Measure();
        std::printf("\n");
        Print("before setup", baseline);
        Print("start", start);
        if (soak.Halfway().fds >= 0) Print("halfway", soak.Halfway());
        Print("end", end);
        Print("after teardown", after);
        std::printf("growth start->end: VmRSS %+ld kB, descriptors %+d\n", end.rssKb - start.rssKb,
                    end.fds - start.fds);
        if (soak.Halfway().fds >= 0)
            std::printf("growth halfway->end: VmRSS %+ld kB\n", end.rssKb - soak.Halfway().rssKb);
        if (end.fds != start.fds || after.fds != baseline.fds) {
            std::printf("FAIL: the open descriptors changed\n");
            status = 1;
        }
        if (!soak.Healthy() || !settled) {
            std::printf("FAIL: a healthy cycle did not read\n");
            status = 1;
        }
    }
    return status;
}
