// varnex poll: reads every signal of a command table for one or more
// addresses, one exchange per answer group, and prints a row per signal;
// with --every it repeats until interrupted and marks what changed.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/ExitCodes.h"
#include "cli/CatalogNames.h"
#include "cli/PortProbe.h"
#include "comm/ReturnCodes.h"

namespace varnex::cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

struct PollOptions {
    DeviceOptions device;
    bool json = false;
    double every = 0;
};

struct Row {
    int address = 0;
    SignalInfo info;
    int rc = 0;
    std::string value;
    bool changed = false;
    bool skipped = false;  // not read: the unit's first exchange got nothing
};

using Clock = std::chrono::steady_clock;

// The progress line on standard error, once a poll has taken a second.
class Progress {
public:
    explicit Progress(size_t total) : m_total(total), m_start(Clock::now()), m_terminal(ErrorIsTerminal()) {}
    ~Progress() {
        if (m_shown) std::cerr << "\r\033[K" << std::flush;
    }
    void Step(size_t done, int address) {
        if (!m_terminal || Clock::now() - m_start < std::chrono::seconds(1)) return;
        m_shown = true;
        std::cerr << "\r\033[Kpolling: " << done << " of " << m_total << " reads, address " << address
                  << std::flush;
    }

private:
    size_t m_total;
    Clock::time_point m_start;
    bool m_terminal;
    bool m_shown = false;
};

void PrintRows(const std::vector<Row>& rows, const std::string& table, int cycle, bool marks) {
    size_t nameWidth = 4, valueWidth = 5;
    for (const Row& row : rows) {
        nameWidth = std::max(nameWidth, row.info.name.size());
        if (row.rc == 0) valueWidth = std::max(valueWidth, row.value.size());
    }
    if (cycle > 0) std::cout << "\ncycle " << cycle << "\n";
    std::cout << std::left << std::setw(8) << "address" << std::setw(9) << "signal"
              << std::setw(static_cast<int>(nameWidth) + 2) << "name" << std::setw(static_cast<int>(valueWidth) + 2)
              << "value" << "unit\n";
    for (const Row& row : rows) {
        std::cout << std::left << std::setw(8) << row.address << std::setw(9) << row.info.signal
                  << std::setw(static_cast<int>(nameWidth) + 2) << row.info.name;
        if (row.rc == 0) {
            std::cout << std::setw(static_cast<int>(valueWidth) + 2) << row.value << row.info.unit;
        } else if (row.skipped) {
            std::cout << "skipped (the unit's first exchange got " << DescribeError(row.rc, table) << ")";
        } else {
            std::cout << DescribeError(row.rc, table);
        }
        if (marks && row.changed) std::cout << "  *changed";
        std::cout << "\n";
    }
}

void PrintJson(const std::vector<Row>& rows, const std::string& table, int cycle) {
    for (const Row& row : rows) {
        nlohmann::json line = {{"address", row.address}, {"signal", row.info.signal}, {"name", row.info.name},
                               {"unit", row.info.unit}, {"code", row.rc}};
        if (row.rc == 0) {
            line["value"] = row.value;
        } else {
            line["value"] = nullptr;
            line["error"] = CodeMeaning(row.rc, table);
            if (row.skipped) line["skipped"] = true;
        }
        if (cycle > 0) {
            line["cycle"] = cycle;
            line["changed"] = row.changed;
        }
        std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    std::cout << std::flush;
}

// Sleeps up to `seconds`, waking early when interrupted.
void Pause(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (g_interrupted == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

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
    if (o.every > 0) {
        std::signal(SIGINT, OnInterrupt);
        std::signal(SIGTERM, OnInterrupt);
    }
    std::map<std::pair<int, std::string>, std::pair<int, std::string>> last;
    int failed = 0;
    for (int cycle = 1; g_interrupted == 0; ++cycle) {
        std::vector<Row> rows;
        Progress progress(order.size() * d.addresses.size());
        failed = 0;
        for (int address : d.addresses) {
            auto read = [&](const std::string& signal, std::string* value) {
                return ReadSignal(d.host, d.table, d.port, address, signal, value);
            };
            auto take = [&](const CycleRead& result) {
                Row row;
                row.address = address;
                row.info = *result.info;
                row.rc = result.code;
                row.value = result.value;
                row.skipped = result.skipped;
                if (row.rc != 0) ++failed;
                const auto key = std::make_pair(address, row.info.signal);
                const auto now = std::make_pair(row.rc, row.value);
                auto before = last.find(key);
                row.changed = before != last.end() && before->second != now;
                last[key] = now;
                rows.push_back(row);
                progress.Step(rows.size(), address);
            };
            ReadUnitCycle(order, read, take, [] { return g_interrupted != 0; });
        }
        if (g_interrupted != 0 && o.every > 0 && cycle > 1) break;  // a cut cycle is not shown
        const int shownCycle = o.every > 0 ? cycle : 0;
        if (o.json) {
            PrintJson(rows, d.table, shownCycle);
        } else {
            PrintRows(rows, d.table, shownCycle, cycle > 1);
        }
        if (o.every <= 0) break;
        Pause(o.every);
    }
    CloseDevice(d);
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

void AddPollCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<PollOptions>();
    CLI::App* poll = app.add_subcommand("poll", "read every signal of a command table, one exchange per answer group");
    AddDeviceOptions(*poll, &o->device);
    poll->add_flag("--json", o->json, "one JSON object per signal and line");
    poll->add_option("--every", o->every, "repeat every SECONDS until interrupted, marking changed values")
        ->check(CLI::PositiveNumber);
    poll->footer(
        "Example:\n  varnex poll --table batteryadu.ini --port 3 --com-dir ./com --address 1-4\n"
        "  varnex poll --table batteryadu.ini --port 3 --address 1,3 --json --every 5");
    poll->callback([o, exitCode] { *exitCode = RunPoll(*o); });
}

}  // namespace varnex::cli
