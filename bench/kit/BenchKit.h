// What the line benchmarks share: a host folder with the shipped command
// tables, simulated lines paced like real ones, the device types to measure
// (taken from the library's device-type table and the simulator registry, so
// that a type added there is measured without a change here), the wire-time
// limits and the printed tables.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/DeviceModel.h"
#include "sim/LinePacing.h"
#include "sim/PtyServer.h"
#include "support/Ser2net.h"
#include "support/TempDir.h"

namespace varnex::bench {

// How an answer's end is found, as far as the figures are concerned.
enum class Completion {
    kEndByte,     // the answer ends at a known byte
    kLength,      // the answer has a known length
    kCounted,     // the answer's header counts the characters that follow it
    kQuietGap,    // the answer's length is unknown: a quiet gap ends it
    kListenOnly,  // the unit talks by itself; the read takes what comes
    kNoLine,      // reads never touch the line
    kNoRead,      // the type has no read operation
};
const char* CompletionName(Completion c);
// End byte and length: the end is known when the last byte comes.
bool EndKnown(Completion c);

// What the benchmarks know of a type beyond the library's tables.
struct TypeNotes {
    Completion completion = Completion::kEndByte;
    std::string pollSignal;  // "": the first signal that polls on every read
    int talkPeriodMs = 0;    // listen-only: how often the unit sends by itself
};
TypeNotes NotesFor(const std::string& tableName);

// A type the line benchmarks can measure: a driver, a model and a shipped table.
struct BenchType {
    std::string name;
    TypeNotes notes;
};
// In the order of the device-type table; `why` gets the names left out and why.
std::vector<BenchType> MeasurableTypes(const std::string& configDir, std::vector<std::string>* why);

// The folder where the benchmarks find the shipped tables: --config, else the
// build's source tree.
std::string DefaultConfigDir();

// A host folder holding config/ (a copy of the shipped tables) and the comN
// links of the simulated lines; VARNEX_COM_DIR names it for the library.
// Any thread may call it; WriteTable only while no other thread reads that
// table.
class HostFolder {
public:
    // The tables of `configDir` copied into a fresh folder; with `tablesAt`
    // (a host folder holding config/) the library reads the tables there as
    // they lie instead, at rest as a host's tables are between edits. The
    // port links go to the fresh folder either way.
    explicit HostFolder(const std::string& configDir, const std::string& tablesAt = "");
    const std::string& Path() const { return m_host; }
    // Where the simulators' comN links go (VARNEX_COM_DIR).
    const std::string& LinkFolder() const { return m_dir.path(); }
    // "cmd-N" sections of a table, by number.
    std::vector<std::string> Signals(const std::string& table) const;
    // Rewrites a table with `text` (for the edit-takes-effect check).
    void WriteTable(const std::string& table, const std::string& text) const;
    std::string ReadTable(const std::string& table) const;

private:
    test::TempDir m_dir;
    std::string m_host;
};

// One simulated line: a model of `type` on port `port`, paced at `baud` with
// `turnaroundMs`, and the library's instance of the type on that port.
// How the library reaches the simulated line: its terminal, or ser2net
// serving that terminal on loopback, raw TCP or RFC 2217 (the port number
// bound to the server's URL in this process).
enum class LineKind { kTerminal, kRawTcp, kRfc2217 };
const char* LineKindName(LineKind kind);

// Made and destroyed by one thread; any thread may call Read (through the
// exports: a read while another exchanges on the line is refused as busy) and
// the counts. Lines side by side each go on a thread of their own.
class SimLine {
public:
    SimLine(const HostFolder& host, const std::string& type, int port, uint32_t baud, int turnaroundMs,
            LineKind kind = LineKind::kTerminal);
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    const std::string& Type() const { return m_type; }
    int Port() const { return m_port; }
    double CharacterMs() const { return m_pacing.CharacterMs(); }
    int TurnaroundMs() const { return m_pacing.turnaroundMs; }

    // One read through the exports: its code; the value in *value when given.
    int Read(int address, const std::string& signal, std::string* value = nullptr);

    uint64_t Requests() const { return m_server ? m_server->RequestsServed() : 0; }
    uint64_t BytesIn() const { return m_server ? m_server->BytesReceived() : 0; }
    uint64_t BytesOut() const { return m_server ? m_server->BytesSent() : 0; }
    // When the latest bytes the simulator wrote went onto the line (the clock's zero: none yet).
    std::chrono::steady_clock::time_point LastSentAt() const {
        return m_server ? m_server->LastSentAt() : std::chrono::steady_clock::time_point{};
    }

private:
    std::string m_host;
    std::string m_type;
    int m_port;
    sim::LinePacing m_pacing;
    std::unique_ptr<sim::DeviceModel> m_model;
    std::unique_ptr<sim::PtyServer> m_server;
    std::unique_ptr<test::Ser2net> m_deviceServer;
    bool m_ok = false;
    bool m_init = false;
    std::string m_error;
};

// The signals of a table and which of them exchange on every read (found by
// reading every signal twice and watching the line's requests).
// Read-only once found: any thread may call it.
struct SignalPlan {
    std::vector<std::string> signals;  // table order
    std::vector<bool> polls;           // per signal: exchanges on every read
    std::string FirstPoll() const;
    size_t PollCount() const;
    // The order a poll cycle reads one unit in: each poll signal, then the
    // signals after it up to the next one (those before the first poll last).
    std::vector<std::string> CycleOrder() const;
    // A signal served from the cache, or "".
    std::string FirstServed() const;
};
SignalPlan DiscoverSignals(SimLine& line, const HostFolder& host, int address, const TypeNotes& notes);

// The quiet time a host leaves before each request (the half-duplex guard).
double GuardMs(double charMs);
// The quiet gap that ends an answer of unknown length.
double QuietGapMs(double charMs);
// The least time an exchange can take: request and answer bytes at the
// character time, the unit's turnaround and the guard before the request.
double WireLimitMs(uint64_t requestBytes, uint64_t answerBytes, double charMs, int turnaroundMs);

double NowMs();
double Median(std::vector<double> values);

// A printed table: header once, rows, all in a pipe-separated layout that
// reads as text and renders as markdown.
// Not thread-safe: the program's main thread.
class Table {
public:
    explicit Table(std::vector<std::string> columns);
    void Row(const std::vector<std::string>& cells);
    void Print() const;

private:
    std::vector<std::string> m_columns;
    std::vector<std::vector<std::string>> m_rows;
};
std::string Fixed(double value, int decimals);

// One line of the run's summary, kept until PrintTargets writes them as
// "TARGET|what|measured|target|met" (scripts/bench.sh gathers them).
// The program's main thread only: the lines are kept unlocked.
void Target(const std::string& what, const std::string& measured, const std::string& target, bool met);
void PrintTargets();

// Command-line options shared by the programs: --name value or --flag.
// Read-only once made: any thread may call it.
class Options {
public:
    Options(int argc, char** argv);
    std::string Text(const std::string& name, const std::string& fallback) const;
    int Int(const std::string& name, int fallback) const;
    bool Flag(const std::string& name) const;

private:
    std::vector<std::string> m_args;
};

}  // namespace varnex::bench
