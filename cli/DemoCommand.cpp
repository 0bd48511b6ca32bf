// varnex demo: end to end with no hardware. Every device type that has a
// driver, a simulator and a shipped table is served on a pseudo-terminal of
// its own in a fresh folder; through the library's four calls each gets an
// instance, a poll of every signal of its table and, when it has one, its set
// command; then a summary per type. All types run at once.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/Environment.h"
#include "cli/ExitCodes.h"
#include "cli/FolderGuard.h"
#include "cli/LineRecord.h"
#include "cli/CatalogNames.h"
#include "cli/Simulators.h"
#include "comm/ReturnCodes.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"

namespace varnex::cli {
namespace {

using Clock = std::chrono::steady_clock;

// After this many reads in a row that heard nothing, a type's poll stops:
// each would cost the whole answer window.
constexpr int kMostSilentReads = 3;
// Limits the listing without --all; failed reads are printed beyond it too.
constexpr int kShownValues = 8;

// The command-line parser fills this before RunDemo starts. All type threads then share one object
// and only read it.
struct DemoOptions {
    std::string host;
    std::vector<std::string> types;
    int address = 1;
    int cycles = 1;
    bool json = false;
    bool all = false;
    bool requireAll = false;
};

// One signal's result. A skipped read keeps rc at 0, so a read succeeded only when rc is 0 and
// skipped is false; code that tests rc alone would count skipped reads as good.
struct Read {
    SignalInfo info;
    int rc = 0;
    std::string value;
    bool skipped = false;
};

// The set command's part of a run. While sent is false, rc is just its default and line is empty.
struct SetRun {
    bool sent = false;
    std::string signal;
    std::string value;
    int rc = 0;
    // The exchanges the recorder gained around the set call, so it can hold none, one or several.
    std::vector<LineExchange> line;
    std::string note;
};

// The record of one type. RunDemo fills in the row and the simulated flag, a single thread fills
// in the rest, and the printing code reads it only after that thread has been joined.
struct TypeRun {
    TypeRow row;
    bool simulated = false;
    std::string reason;   // why not simulated, or why it failed
    bool ok = false;
    int port = 0;
    int address = 1;
    std::vector<Read> reads;
    // Counts the last cycle only, while exchanges, unprompted and readMs add up over all cycles.
    int failed = 0;
    uint64_t exchanges = 0;
    uint64_t unprompted = 0;  // messages the unit sent by itself meanwhile
    double readMs = 0;
    SetRun set;
};

// What an in-process simulator saw: every request and the answer it gave.
class Recorder {
public:
    // Called by the server's observer. The lock lets it run while RunType counts or copies the
    // exchanges.
    void Add(const std::string& request, const std::string& answer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exchanges.push_back(LineExchange{request, answer});
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_exchanges.size();
    }
    // Used together with Count: a count taken before an action is the index where that action's
    // exchanges begin. The result is a copy, so the caller reads it without the lock.
    std::vector<LineExchange> Since(size_t first) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Nothing new since the count gives an empty list, and an index past the end never reaches
        // the iterator arithmetic below.
        if (first >= m_exchanges.size()) return {};
        return std::vector<LineExchange>(m_exchanges.begin() + static_cast<long>(first), m_exchanges.end());
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<LineExchange> m_exchanges;
};

// Lists each thing the type lacks, for example "no simulator, no shipped table". The text is empty
// for a type that has both, so it is only of use for rows that are not simulated.
std::string WhyNotSimulated(const TypeRow& row) {
    std::vector<std::string> missing;
    if (!HasSimulator(row.name)) missing.push_back("no simulator");
    if (!row.shippedTable) missing.push_back("no shipped table");
    std::string text;
    for (const std::string& m : missing) text += (text.empty() ? "" : ", ") + m;
    return text;
}

// Waits until the simulator has recorded every request it took and the line
// has been quiet for a moment (a set may write without waiting for a reply).
void SettleLine(const sim::PtyServer& server, const Recorder& recorder) {
    // A bound of 600 ms: a unit that keeps receiving requests cannot hold the demo here for good.
    const auto until = Clock::now() + std::chrono::milliseconds(600);
    uint64_t seen = server.RequestsServed();
    auto quietSince = Clock::now();
    while (Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const uint64_t now = server.RequestsServed();
        if (now != seen) {
            seen = now;
            quietSince = Clock::now();
        }
        // Both tests are needed. The first waits for the recorder to catch up with the server's
        // count, or the last exchange could be absent from the copy taken next. The second wants
        // more than 60 ms without a new request: one noticed at 20 ms lets this return after 80 ms
        // at the earliest.
        if (recorder.Count() >= seen && Clock::now() - quietSince > std::chrono::milliseconds(60)) return;
    }
}

// The body of one type's thread: start the simulator, open an instance, read, set, then close
// both. A return after a successful Start must stop the server first, and CloseInstance belongs
// only to the path where OpenInstance succeeded. Failures are left in run->reason for the report,
// with run->ok still false.
void RunType(const DemoOptions& o, const std::string& host, const std::string& folder, TypeRun* run) {
    const TypeFacts& facts = *run->row.facts;
    // Row numbers are unique, so types that run at the same time never share a port.
    run->port = run->row.number;
    // Brings the asked address into the type's own range: with 1 to 20, a 0 becomes 1 and 255
    // becomes 20.
    run->address = std::min(std::max(o.address, facts.firstAddress), facts.lastAddress);
    // The model and the recorder are declared before the server, so they are destroyed after it.
    // The server is given the model, and its observer holds a reference to the recorder.
    std::unique_ptr<sim::DeviceModel> model = sim::CreateModel(run->row.name);
    Recorder recorder;
    sim::PtyServer server(*model, folder, run->port);
    // Set before Start, so that the first request is already recorded.
    server.SetObserver([&recorder](const std::string& request, const std::string& answer) {
        recorder.Add(request, answer);
    });
    if (!server.Start()) {
        run->reason = server.Error();
        return;
    }
    std::string why;
    if (!OpenInstance(host, run->row.name, run->port, LineSettings{}, &why)) {
        run->reason = why;
        server.Stop();
        return;
    }
    const std::vector<SignalInfo> order = PollOrder(facts, TableSignals(host, run->row.name));
    if (!run->row.reads) {
        // A type without a read operation: its instance exists, reads are refused.
        Read read;
        // An empty table still gets one read, of cmd-1, because the refusal itself is what is
        // tested here.
        read.info = order.empty() ? SignalInfo{"cmd-1", "", "", "", "", "", ""} : order.front();
        read.rc = ReadSignal(host, run->row.name, run->port, run->address, read.info.signal, &read.value);
        run->reads.push_back(read);
        // For such a type the refusal is the pass: kNoInstance is the expected answer, and any
        // other code, even success, fails the run.
        run->ok = read.rc == kNoInstance;
        if (!run->ok) run->reason = "a type without a read answered " + std::to_string(read.rc);
    } else {
        // Lives outside the cycle loop, so silence carries over. Once the limit is reached nothing
        // resets the count, and the remaining reads of this and all later cycles are skipped.
        int silentInARow = 0;
        for (int cycle = 1; cycle <= o.cycles; ++cycle) {
            std::vector<Read> reads;
            // The server's counters run on from the start, so each cycle adds only the difference
            // between its end and its beginning.
            const uint64_t before = server.RequestsServed();
            const uint64_t talkedBefore = server.UnpromptedSent();
            for (const SignalInfo& info : order) {
                Read read;
                read.info = info;
                if (silentInARow >= kMostSilentReads) {
                    read.skipped = true;
                    reads.push_back(read);
                    continue;
                }
                // The clock covers the library call alone; skipped reads add no time.
                const auto start = Clock::now();
                read.rc = ReadSignal(host, run->row.name, run->port, run->address, info.signal, &read.value);
                run->readMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                // Only reads that heard nothing add up. Any other code, success or error, starts
                // the count again: silent, silent, error, silent leaves it at 1.
                silentInARow = read.rc == kNothingReceived ? silentInARow + 1 : 0;
                reads.push_back(read);
            }
            run->exchanges += server.RequestsServed() - before;
            run->unprompted += server.UnpromptedSent() - talkedBefore;
            // Replaces the reads of the cycle before, so the report and the verdict rest on the
            // last cycle.
            run->reads = reads;
        }
        run->failed = 0;
        // Skipped reads count as failures. Without that test their rc of 0 would let a unit that
        // fell silent pass.
        for (const Read& read : run->reads)
            if (read.skipped || read.rc != 0) ++run->failed;
        // A run without a single read does not pass, even though nothing in it failed.
        run->ok = !run->reads.empty() && run->failed == 0;
        if (run->reads.empty()) run->reason = "the table has no signal to read";
        else if (!run->ok) run->reason = std::to_string(run->failed) + " of " + std::to_string(run->reads.size()) + " reads failed";
    }
    // Also runs for a type without a read. The outcome is reported but never changes run->ok, so a
    // refused set does not fail the type.
    if (run->row.sets) {
        SetRun& set = run->set;
        set.signal = facts.setSignal;
        set.value = facts.setValue;
        if (set.signal.empty()) {
            set.note = "no set command is known for this type";
        } else {
            // Lets the exchanges of the last reads reach the recorder first; they would otherwise
            // be counted as part of the set.
            SettleLine(server, recorder);
            const size_t first = recorder.Count();
            set.rc = SetSignal(host, run->row.name, run->port, run->address, set.signal, set.value);
            set.sent = true;
            // The call can return before the simulator has recorded the request, so the copy has
            // to wait for it.
            SettleLine(server, recorder);
            set.line = recorder.Since(first);
            set.note = facts.setNote;
            // A missing section does not stop the set from being sent; it is only added to the
            // note.
            if (!TableHasSignal(host, run->row.name, set.signal)) set.note += "; the table has no section for it";
        }
    }
    // Closed in the reverse order of opening, so the instance goes while its simulator is still
    // running.
    CloseInstance(host, run->row.name, run->port);
    server.Stop();
}

std::string ValueText(const Read& read) {
    // Tested before rc: a skipped read has rc 0 and would otherwise print as an empty value.
    if (read.skipped) return "not read (the unit stopped answering)";
    if (read.rc != 0) return DescribeError(read.rc);
    return read.value + (read.info.unit.empty() ? "" : " " + read.info.unit);
}

void PrintRun(const TypeRun& run, bool all) {
    const TypeFacts& f = *run.row.facts;
    std::cout << "\n" << std::setw(2) << run.row.number << " " << run.row.name << "  (" << f.kind << " " << f.model
              << ", " << f.family << ")\n";
    if (!run.simulated) {
        std::cout << "   not simulated: " << run.reason << "\n";
        return;
    }
    if (!run.row.reads) {
        std::cout << "   " << (run.ok ? "ok" : "FAILED") << ": instance created on COM" << run.port
                  << "; the type has no read operation (a read answers "
                  << (run.reads.empty() ? 0 : run.reads.front().rc) << ")\n";
    } else {
        // Successes are the rest after the failures: 60 reads with 2 failed print "58 of 60".
        // These are the last cycle's numbers, while the exchanges beside them cover all cycles.
        std::cout << "   " << (run.ok ? "ok" : "FAILED") << ": " << (run.reads.size() - static_cast<size_t>(run.failed))
                  << " of " << run.reads.size() << " signals read at address " << run.address << " on COM" << run.port
                  << ", " << run.exchanges << " exchanges";
        if (run.unprompted > 0) std::cout << ", " << run.unprompted << " messages sent by the unit itself";
        // Avoids a division by zero when no request was served. The time is shared out per
        // exchange, not per read, because one answer can serve a whole group: 60 reads in 7
        // exchanges that took 70 ms print 10.0.
        if (run.exchanges > 0)
            std::cout << std::fixed << std::setprecision(1) << ", " << run.readMs / static_cast<double>(run.exchanges)
                      << " ms per exchange";
        std::cout << "\n";
        if (!run.ok && !run.reason.empty()) std::cout << "   " << run.reason << "\n";
        // The name column is at least 4 wide and grows to the longest name, hidden rows included.
        size_t nameWidth = 4;
        for (const Read& read : run.reads) nameWidth = std::max(nameWidth, read.info.name.size());
        int shown = 0, hidden = 0;
        for (const Read& read : run.reads) {
            const bool bad = read.skipped || read.rc != 0;
            // Only good reads are hidden. Failures are always printed but use up places too: 12
            // good reads show 8 and hide 4, while a failure at the top leaves room for 7 good
            // ones.
            if (!all && !bad && shown >= kShownValues) {
                ++hidden;
                continue;
            }
            ++shown;
            std::cout << "   " << std::left << std::setw(9) << read.info.signal << std::setw(static_cast<int>(nameWidth) + 2)
                      << read.info.name << ValueText(read) << "\n";
        }
        if (hidden > 0) std::cout << "   ... and " << hidden << " more values (--all shows them)\n";
    }
    if (run.row.sets) {
        const SetRun& set = run.set;
        if (!set.sent) {
            std::cout << "   set: not sent, " << set.note << "\n";
        } else {
            std::cout << "   set " << set.signal << " = \"" << set.value << "\": host sees " << set.rc;
            if (!set.note.empty()) std::cout << " (" << set.note << ")";
            std::cout << "\n";
            if (set.line.empty()) std::cout << "     the unit received nothing\n";
            for (const LineExchange& e : set.line) {
                std::cout << "     sent " << e.sent.size() << " bytes: " << ShowBytes(e.sent) << "\n";
                std::cout << "     " << (e.received.empty() ? std::string("no reply")
                                                           : "reply " + std::to_string(e.received.size()) +
                                                                 " bytes: " + ShowBytes(e.received))
                          << "\n";
            }
        }
    }
}

// The JSON form of what PrintRun prints, but with every read of the last cycle, since nothing is
// hidden here.
nlohmann::json RunJson(const TypeRun& run) {
    const TypeFacts& f = *run.row.facts;
    nlohmann::json item = {{"number", run.row.number}, {"name", run.row.name}, {"model", f.model},
                           {"family", f.family},       {"simulated", run.simulated}, {"ok", run.ok},
                           {"read", run.row.reads},    {"set", run.row.sets}};
    if (!run.reason.empty()) item["reason"] = run.reason;
    // A type that was not simulated ends here, with its reason but no port, signals or set
    // command, so a consumer must check "simulated" before using those.
    if (!run.simulated) return item;
    item["port"] = run.port;
    item["address"] = run.address;
    item["exchanges"] = run.exchanges;
    item["unprompted"] = run.unprompted;
    item["readMs"] = run.readMs;
    // With no exchanges the field is still there, as 0.0, so it is always a number.
    item["msPerExchange"] = run.exchanges > 0 ? run.readMs / static_cast<double>(run.exchanges) : 0.0;
    nlohmann::json signals = nlohmann::json::array();
    for (const Read& read : run.reads) {
        nlohmann::json s = {{"signal", read.info.signal}, {"name", read.info.name}, {"unit", read.info.unit},
                            {"code", read.rc}};
        if (read.skipped) {
            // The code of a skipped read is 0, so a consumer must look at "skipped" before taking
            // 0 for success.
            s["skipped"] = true;
            s["value"] = nullptr;
        } else if (read.rc == 0) {
            s["value"] = read.value;
        } else {
            s["value"] = nullptr;
            s["error"] = ReturnCodeText(read.rc);
        }
        signals.push_back(s);
    }
    item["signals"] = signals;
    // Present for each simulated type that has a set, also when nothing was sent; "sent" tells the
    // two apart.
    if (run.row.sets) {
        nlohmann::json line = nlohmann::json::array();
        for (const LineExchange& e : run.set.line)
            line.push_back({{"sent", HexBytes(e.sent)}, {"sentText", ShowBytes(e.sent)},
                            {"reply", HexBytes(e.received)}, {"replyText", ShowBytes(e.received)}});
        item["setCommand"] = {{"sent", run.set.sent}, {"signal", run.set.signal}, {"value", run.set.value},
                              {"code", run.set.rc}, {"note", run.set.note}, {"line", line}};
    }
    return item;
}

// Checks the names, makes the folder, runs the types, then reports. Problems found before the
// first thread starts return kExitUsage; after that the result is kExitOk or kExitFailed.
int RunDemo(const DemoOptions& o) {
    const std::string host = ResolveHostDir(o.host);
    std::vector<TypeRow> rows = AllTypes(host);
    for (const std::string& name : o.types) {
        // Names are checked before the folder is made, so a mistyped one ends the demo with
        // nothing to clean up.
        if (std::none_of(rows.begin(), rows.end(), [&](const TypeRow& r) { return r.name == name; })) {
            std::cerr << "varnex demo: \"" << name << "\" is not a device type; `varnex list` shows the "
                      << rows.size() << "\n";
            return kExitUsage;
        }
    }
    if (!o.types.empty()) {
        // The rows that stay keep their table numbers, so a type uses the same port whether it
        // runs alone or with the others.
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const TypeRow& r) {
                                      return std::find(o.types.begin(), o.types.end(), r.name) == o.types.end();
                                  }),
                   rows.end());
    }
    const std::string folder = MakeTempFolder("varnex-demo");
    if (folder.empty()) {
        std::cerr << "varnex demo: cannot make a temporary folder\n";
        return kExitUsage;
    }
    // The folder goes at the end, and also when Ctrl-C or SIGTERM stops the demo.
    std::optional<FolderGuard> guard(std::in_place, folder);
    // Done before the first thread starts, because the environment belongs to the whole process
    // and changing it while other threads read it is a data race.
    if (!SetEnvironment("VARNEX_COM_DIR", folder)) {
        std::cerr << "varnex demo: cannot set VARNEX_COM_DIR\n";
        return kExitUsage;
    }

    // Given its full size at once: each thread holds a pointer to its element, and growing the
    // vector would move the elements.
    std::vector<TypeRun> runs(rows.size());
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    // The types run side by side, a wave at a time: the library keeps at most
    // 20 instances, and each type holds one until it is done.
    constexpr size_t kWave = 10;
    for (size_t i = 0; i < rows.size(); ++i) {
        runs[i].row = rows[i];
        runs[i].simulated = HasSimulator(rows[i].name) && rows[i].shippedTable;
        if (!runs[i].simulated) {
            runs[i].reason = WhyNotSimulated(rows[i]);
            continue;
        }
        // A full wave is joined before the next type starts, so 23 simulated types run as 10, 10
        // and 3. Types that are not simulated take no place in a wave.
        if (threads.size() == kWave) {
            for (std::thread& t : threads) t.join();
            threads.clear();
        }
        // std::thread copies its arguments, so the shared ones go in by cref. They must live until
        // the joins, as must the element of runs.
        threads.emplace_back(RunType, std::cref(o), std::cref(host), std::cref(folder), &runs[i]);
    }
    // Joins the last wave, which may be a partial one. The results must not be read before this.
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // By now every thread has stopped its server, so nothing needs the folder any more. The report
    // below only prints its name.
    guard.reset();

    int simulated = 0, ok = 0;
    for (const TypeRun& run : runs) {
        if (run.simulated) ++simulated;
        if (run.simulated && run.ok) ++ok;
    }
    const int missing = static_cast<int>(runs.size()) - simulated;
    // Needs at least one simulated type, so a demo that ran nothing does not pass as 0 of 0. With
    // 10 simulated, 10 ok and 2 missing it succeeds, unless --require-all is given.
    const bool success = simulated > 0 && ok == simulated && (!o.requireAll || missing == 0);

    if (o.json) {
        nlohmann::json all = nlohmann::json::array();
        for (const TypeRun& run : runs) all.push_back(RunJson(run));
        nlohmann::json doc = {{"ok", success}, {"host", host},   {"types", all},   {"simulated", simulated},
                              {"passed", ok},  {"notSimulated", missing}, {"seconds", seconds}};
        // Texts can hold bytes that are not valid UTF-8. The default handler would throw on them,
        // while this one writes a replacement character.
        std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        std::cout << "varnex demo: simulated units on pseudo-terminals in " << folder << ", tables from " << host
                  << "/config\n";
        for (const TypeRun& run : runs) PrintRun(run, o.all);
        std::cout << "\n" << ok << " of " << simulated << " simulated types read their values";
        if (missing > 0) std::cout << "; " << missing << " not simulated";
        // Adding 0.5 before the cast rounds to the nearest millisecond: 1.2346 s prints as 1235.
        std::cout << "; " << static_cast<long>(seconds * 1000.0 + 0.5) << " ms in all\n";
        if (o.requireAll && missing > 0) std::cout << "--require-all: every type must be simulated\n";
    }
    return success ? kExitOk : kExitFailed;
}

}  // namespace

void AddDemoCommand(CLI::App& app, int* exitCode) {
    // Shared because the parser writes into the options after this function has returned; the
    // callback's copy keeps them alive until then.
    auto o = std::make_shared<DemoOptions>();
    CLI::App* demo = app.add_subcommand("demo", "serve a simulated unit of every device type and read each through the library");
    AddHostOption(*demo, &o->host);
    demo->add_option("--type", o->types, "only these device types (repeatable)");
    // The check allows the widest range here, and RunType narrows the address for each type.
    demo->add_option("--address", o->address, "the bus address read (kept inside each type's range)")
        ->capture_default_str()
        ->check(CLI::Range(0, 255));
    demo->add_option("--cycles", o->cycles, "polling cycles per type")->capture_default_str()->check(CLI::Range(1, 100));
    demo->add_flag("--json", o->json, "print the results as JSON");
    demo->add_flag("--all", o->all, "print every value, not the first few of each type");
    demo->add_flag("--require-all", o->requireAll, "fail unless every device type is simulated");
    demo->footer("Example:\n  varnex demo\n  varnex demo --type batteryadu.ini --all\n  varnex demo --json");
    // exitCode is kept as a plain pointer, so the caller's variable must still exist when the
    // command line is parsed.
    demo->callback([o, exitCode] { *exitCode = RunDemo(*o); });
}

}  // namespace varnex::cli
