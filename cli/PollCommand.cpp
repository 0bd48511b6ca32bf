// varnex poll: reads every signal of a command table for one or more
// addresses, one exchange per answer group, and prints a row per signal;
// each row is written as soon as it is read; with --every it repeats until
// interrupted and marks what changed.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "cli/OptionChecks.h"
#include "cli/ReadRecord.h"
#include "cli/CatalogNames.h"
#include "cli/PortProbe.h"
#include "comm/ReturnCodes.h"

namespace varnex::cli {
namespace {

struct PollOptions {
    DeviceOptions device;
    bool json = false;
    // 0 means a single cycle. The check on --every refuses 0, so it stands only for the option not
    // being given.
    double every = 0;
};

using Clock = std::chrono::steady_clock;

// The progress line on standard error, once a poll has taken a second.
class Progress {
public:
    // RunPoll makes a new object for each cycle, so the second of silence starts again with every
    // cycle. `total` counts signals times addresses: 8 signals at 4 addresses make 32 reads.
    explicit Progress(size_t total) : m_total(total), m_start(Clock::now()), m_terminal(ErrorIsTerminal()) {}
    ~Progress() { Clear(); }
    void Step(size_t done, int address) {
        if (!m_terminal || Clock::now() - m_start < std::chrono::seconds(1)) return;
        m_shown = true;
        // The carriage return and the erase sequence overwrite the line in place; without a
        // newline it needs the flush to appear.
        std::cerr << "\r\033[Kpolling: " << done << " of " << m_total << " reads, address " << address
                  << std::flush;
    }
    // Takes the line away before a row goes to the same terminal.
    void Clear() {
        if (m_shown) std::cerr << "\r\033[K" << std::flush;
        m_shown = false;
    }

private:
    size_t m_total;
    Clock::time_point m_start;
    bool m_terminal;
    bool m_shown = false;
};

// Writes each row of a poll as soon as it is read: a table in words, or a
// JSON object per line.
class PollPrinter {
public:
    PollPrinter(const Device& d, const std::vector<SignalInfo>& order, bool json)
        : m_place{d.table, d.port}, m_json(json) {
        for (const SignalInfo& info : order) m_nameWidth = std::max(m_nameWidth, info.name.size());
    }
    void StartCycle(int cycle) {
        m_cycle = cycle;
        if (m_json) return;
        if (cycle > 0) std::cout << (cycle > 1 ? "\n" : "") << "cycle " << cycle << "\n";
        std::cout << std::left << std::setw(8) << "address" << std::setw(9) << "signal"
                  << std::setw(static_cast<int>(m_nameWidth) + 2) << "name" << std::setw(kValueWidth) << "value"
                  << "unit\n"
                  << std::flush;
    }
    void Row(int address, const CycleRead& read, bool changed, bool marks) {
        if (m_json) {
            nlohmann::json line = ReadJson(m_place, address, read, TimeNow());
            AddCycle(&line, changed);
            WriteJsonLine(line);
            return;
        }
        std::cout << std::left << std::setw(8) << address << std::setw(9) << read.info->signal
                  << std::setw(static_cast<int>(m_nameWidth) + 2) << read.info->name;
        if (read.reading.code == 0) {
            std::cout << std::setw(kValueWidth) << read.reading.value << read.info->unit;
        } else {
            std::cout << DescribeError(read.reading.code, m_place.table);
        }
        if (marks && changed) std::cout << "  *changed";
        std::cout << "\n" << std::flush;
    }
    void Skipped(int address, const SkipNote& note) {
        if (m_json) {
            nlohmann::json line = SkipJson(m_place, address, note.Signals(), note.Code(), TimeNow());
            AddCycle(&line, false);
            WriteJsonLine(line);
            return;
        }
        std::cout << std::left << std::setw(8) << address << SkipText(note.Signals(), note.Code(), m_place.table)
                  << "\n"
                  << std::flush;
    }

private:
    static constexpr int kValueWidth = 14;
    void AddCycle(nlohmann::json* line, bool changed) const {
        if (m_cycle == 0) return;
        (*line)["cycle"] = m_cycle;
        (*line)["changed"] = changed;
    }

    ReadPlace m_place;
    bool m_json;
    size_t m_nameWidth = 4;
    int m_cycle = 0;
};

int RunPoll(const PollOptions& o) {
    Device d;
    if (int rc = PrepareDevice("poll", o.device, &d)) return rc;
    if (int rc = RefuseWithoutRead("poll", d)) return rc;
    const std::vector<SignalInfo> order = PollOrder(*d.type.facts, d.signals);
    if (order.empty()) {
        std::cerr << "varnex poll: " << TablePath(d.host, d.table) << " has no signal to read\n";
        return kExitUsage;
    }
    if (!OpenDevice("poll", d)) return kExitUsage;
    CatchInterrupts();
    PollPrinter printer(d, order, o.json);
    std::map<std::pair<int, std::string>, std::pair<int, std::string>> last;
    int failed = 0;
    bool cycleDone = false;
    for (int cycle = 1; !Interrupted(); ++cycle) {
        Progress progress(order.size() * d.addresses.size());
        printer.StartCycle(o.every > 0 ? cycle : 0);
        int failedNow = 0;
        size_t done = 0;
        for (int address : d.addresses) {
            SkipNote skipped;
            auto read = [&](const std::string& signal, std::string* value, varnex::ReadReport*) {
                return ReadSignal(d.host, d.table, d.port, address, signal, value);
            };
            auto take = [&](const CycleRead& result) {
                if (result.reading.code != 0) ++failedNow;
                const auto key = std::make_pair(address, result.info->signal);
                const auto now = std::make_pair(result.reading.code, result.reading.value);
                auto before = last.find(key);
                const bool changed = before != last.end() && before->second != now;
                last[key] = now;
                if (!skipped.Take(result)) {
                    progress.Clear();
                    printer.Row(address, result, changed, cycle > 1);
                }
                progress.Step(++done, address);
            };
            ReadUnitCycle(order, read, take, Interrupted);
            progress.Clear();
            if (!skipped.Empty()) printer.Skipped(address, skipped);
            if (Interrupted()) break;
        }
        if (Interrupted()) break;
        failed = failedNow;
        cycleDone = true;
        if (o.every <= 0) break;
        PauseUnlessInterrupted(o.every);
    }
    CloseDevice(d);
    std::cout << std::flush;
    // Ctrl-C is how a repeating poll ends: the last whole cycle tells the result.
    if (Interrupted() && (o.every <= 0 || !cycleDone)) return kExitInterrupted;
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

void AddPollCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<PollOptions>();
    CLI::App* poll = app.add_subcommand("poll", "read every signal of a command table, one exchange per answer group");
    AddDeviceOptions(*poll, &o->device);
    poll->add_flag("--json", o->json, "one JSON object per signal and line");
    poll->add_option("--every", o->every, "repeat every SECONDS until interrupted, marking changed values")
        ->check(AboveZero("seconds"));
    poll->footer(
        "Example:\n  varnex poll --table batteryadu.ini --port 3 --com-dir ./com --address 1-4\n"
        "  varnex poll --table batteryadu.ini --port 3 --address 1,3 --json --every 5");
    poll->callback([o, exitCode] { *exitCode = RunPoll(*o); });
}

}  // namespace varnex::cli
