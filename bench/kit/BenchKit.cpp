/*
 * Sets up simulated device lines for the line benchmarks, works out which signals reach the line,
 * and does the timing arithmetic and printing of the results. A HostFolder comes first, because it
 * lays out the tables and sets the environment; a SimLine then starts a simulator and opens the
 * library's instance on it. DiscoverSignals reads through that line to split polled signals from
 * cached ones. Summary lines gather in one process-wide list until PrintTargets writes and empties
 * it.
 */
#include "kit/BenchKit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/DeviceManager.h"
#include "host/InstanceTable.h"
#include "sim/Models.h"
#include "varnex/varnex.h"

#ifndef VARNEX_CONFIG_DIR
// Used when the build defines no path; being relative, it resolves against the working directory.
#define VARNEX_CONFIG_DIR "config"
#endif

namespace varnex::bench {
namespace {

// How a listening type's unit talks by itself: how often it sends.
struct TalkRow {
    // Compared whole with the device-type table's name, so the file extension belongs to it.
    const char* name;
    int talkPeriodMs;
};
const TalkRow kTalkPeriods[] = {{"santak_q4.ini", 200}};

// How the answers of a row end, as its driver reads them.
Completion CompletionOf(const DeviceType& row) {
    if (row.read == nullptr) return Completion::kNoRead;
    const TypeLayout layout = row.layout();
    if (!layout.onLine) return Completion::kNoLine;
    if (layout.listenOnly) return Completion::kListenOnly;
    switch (layout.answerEnd) {
        case AnswerRule::kEndByte: return Completion::kEndByte;
        case AnswerRule::kExactLength: return Completion::kLength;
        case AnswerRule::kCounted: return Completion::kCounted;
        // Any other rule counts as a quiet gap, which EndKnown treats as an end not known in
        // advance.
        default: return Completion::kQuietGap;
    }
}

bool FileExists(const std::string& path) {
    // Opening is the whole test; nothing is read, so an empty file counts as present.
    std::ifstream in(path);
    return in.good();
}

std::string Slurp(const std::string& path) {
    // Binary mode keeps the bytes as they lie; a file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A read that takes this long was spent on the line, even when no request went.
constexpr double kLineReadMs = 2.0;

}  // namespace

const char* CompletionName(Completion c) {
    switch (c) {
        case Completion::kEndByte: return "end byte";
        case Completion::kLength: return "fixed length";
        case Completion::kCounted: return "counted";
        case Completion::kQuietGap: return "quiet gap";
        case Completion::kListenOnly: return "listen-only";
        case Completion::kNoLine: return "no line";
        case Completion::kNoRead: return "no read";
    }
    return "?";
}

bool EndKnown(Completion c) {
    // Counted answers qualify too: once the header is in, its count tells where the answer ends.
    return c == Completion::kEndByte || c == Completion::kLength || c == Completion::kCounted;
}

TypeNotes NotesFor(const std::string& tableName) {
    const int index = DeviceTypeIndex(tableName.c_str());
    // An unknown name gets the quiet gap, the case that assumes least about the answer. The poll
    // signal stays empty here and below, which makes DiscoverSignals find the polls by measuring.
    if (index < 0) return TypeNotes{Completion::kQuietGap, "", 0};
    int talkPeriodMs = 0;
    for (const TalkRow& row : kTalkPeriods)
        if (tableName == row.name) talkPeriodMs = row.talkPeriodMs;
    return TypeNotes{CompletionOf(DeviceTypes()[index]), "", talkPeriodMs};
}

std::vector<BenchType> MeasurableTypes(const std::string& configDir, std::vector<std::string>* why) {
    std::vector<BenchType> types;
    const DeviceType* rows = DeviceTypes();
    for (int i = 0; i < kDeviceTypes; ++i) {
        const std::string name = rows[i].name;
        std::string missing;
        if (rows[i].read == nullptr) missing = "no read operation";
        else if (!sim::CreateModel(name)) missing = "no simulator model";
        else if (!FileExists(configDir + "/" + name)) missing = "no shipped table";
        if (missing.empty()) {
            types.push_back(BenchType{name, NotesFor(name)});
        } else if (why != nullptr) {
            why->push_back(name + ": " + missing);
        }
    }
    return types;
}

std::string DefaultConfigDir() { return VARNEX_CONFIG_DIR; }

// m_host may be set from m_dir here because m_dir is declared first and so is already built.
// Swapping the two members would read a folder not yet made.
HostFolder::HostFolder(const std::string& configDir, const std::string& tablesAt)
    : m_host(tablesAt.empty() ? m_dir.path() : tablesAt) {
    const DeviceType* rows = DeviceTypes();
    // With tablesAt given the condition fails at once, so nothing is copied.
    for (int i = 0; i < kDeviceTypes && tablesAt.empty(); ++i) {
        const std::string source = configDir + "/" + rows[i].name;
        if (FileExists(source)) m_dir.Write(std::string("config/") + rows[i].name, Slurp(source));
    }
    // This replaces an earlier value, so after a second HostFolder the variable names the later
    // folder. VARNEX_LOG below is set without overwriting, so a value from the caller's
    // environment stands. Make the folder before starting threads, as setenv must not run beside
    // getenv in another thread.
    setenv("VARNEX_COM_DIR", m_dir.path().c_str(), 1);
    // A benchmark measures the read path, not the log sink.
    setenv("VARNEX_LOG", "off", 0);
}

std::vector<std::string> HostFolder::Signals(const std::string& table) const {
    std::vector<int> numbers;
    std::istringstream in(ReadTable(table));
    std::string line;
    while (std::getline(in, line)) {
        int n = 0;
        char close = 0;
        // The closing bracket is read as a character and checked, so "[cmd-7]" gives 7 while
        // "[cmd-7x]" and "[cmd-0]" are passed over.
        if (std::sscanf(line.c_str(), " [cmd-%d%c", &n, &close) == 2 && close == ']' && n > 0)
            numbers.push_back(n);
    }
    // Sorting numbers puts cmd-2 before cmd-10, which sorting text would not; unique also needs
    // equal numbers side by side.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<std::string> signals;
    for (int n : numbers) signals.push_back("cmd-" + std::to_string(n));
    return signals;
}

void HostFolder::WriteTable(const std::string& table, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the call returns. With tablesAt given this changes the table in that folder itself.
    std::ofstream(m_host + "/config/" + table, std::ios::binary | std::ios::trunc) << text;
}

std::string HostFolder::ReadTable(const std::string& table) const {
    return Slurp(m_host + "/config/" + table);
}

const char* LineKindName(LineKind kind) {
    return kind == LineKind::kTerminal ? "terminal" : kind == LineKind::kRawTcp ? "raw TCP" : "RFC 2217";
}

// Builds the line in stages: model, simulator, optional device server, library instance. A stage
// that fails leaves its reason in m_error and m_ok false, so callers must check Ok() before
// reading.
SimLine::SimLine(const HostFolder& host, const std::string& type, int port, uint32_t baud, int turnaroundMs,
                 LineKind kind)
    : m_host(host.Path()), m_type(type), m_port(port) {
    m_pacing.baudRate = baud;
    m_pacing.turnaroundMs = turnaroundMs;
    m_model = sim::CreateModel(type);
    if (!m_model) {
        m_error = "no simulator model";
        return;
    }
    m_server = std::make_unique<sim::PtyServer>(*m_model, host.LinkFolder(), port, m_pacing);
    if (!m_server->Start()) {
        m_error = m_server->Error();
        return;
    }
    // A line behind a device server is opened by its URL, keyed by the port number.
    std::string url;
    if (kind != LineKind::kTerminal) {
        // Serves the terminal of the simulator started above, so this has to follow its Start. The
        // settings text reads "9600n81" at 9600 baud.
        m_deviceServer = std::make_unique<test::Ser2net>();
        m_deviceServer->Serve(m_server->TerminalPath(),
                              kind == LineKind::kRawTcp ? test::Ser2net::kRaw : test::Ser2net::kRfc2217,
                              std::to_string(baud) + "n81");
        if (!m_deviceServer->Start()) {
            m_error = m_deviceServer->Error();
            return;
        }
        url = m_deviceServer->Url(0);
    }
    // The library opens the line at the same rate the simulator is paced at.
    LineSettings settings;
    settings.baudRate = baud;
    m_init = InitInstance(InitArgsFor(m_host.c_str(), m_type.c_str(), m_port, settings,
                                      url.empty() ? nullptr : url.c_str())) == 1;
    if (!m_init) {
        m_error = "the instance did not open its line";
        return;
    }
    m_ok = true;
}

// Takes the stages down in reverse, so the library lets go of the line before its far end
// disappears. The guards cover a constructor that stopped part way.
SimLine::~SimLine() {
    if (m_init) DLL_VarnexUnInit(m_host.c_str(), m_type.c_str(), m_port);
    if (m_deviceServer) m_deviceServer->Stop();
    if (m_server) m_server->Stop();
}

int SimLine::Read(int address, const std::string& signal, std::string* value) {
    // Zeroed, so that *value is a valid string even if the read writes nothing.
    char buffer[VARNEX_VALUE_MAX + 16] = {};
    int rc = DLL_VarnexRead(m_host.c_str(), m_type.c_str(), m_port, address, signal.c_str(), buffer, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (value != nullptr) *value = buffer;
    return rc;
}

std::string SignalPlan::FirstPoll() const {
    for (size_t i = 0; i < signals.size(); ++i)
        if (polls[i]) return signals[i];
    return "";
}

size_t SignalPlan::PollCount() const { return static_cast<size_t>(std::count(polls.begin(), polls.end(), true)); }

// With five signals of which the second and fourth poll, the order is 2, 3, 4, 5, 1. Signals
// before the first poll go last, so they are read after a poll of the same cycle.
std::vector<std::string> SignalPlan::CycleOrder() const {
    std::vector<std::string> order;
    // The size stands for "no poll found yet"; if that remains, the last loop adds every signal in
    // plan order.
    size_t first = signals.size();
    for (size_t i = 0; i < signals.size(); ++i) {
        if (polls[i] && first == signals.size()) first = i;
        if (first != signals.size()) order.push_back(signals[i]);
    }
    for (size_t i = 0; i < first && i < signals.size(); ++i) order.push_back(signals[i]);
    return order;
}

// With polls at the second and fourth of five signals this gives the third; the first is passed
// over because no poll precedes it.
std::string SignalPlan::FirstServed() const {
    // A signal behind the first poll signal, so that its answer is held.
    bool afterPoll = false;
    for (size_t i = 0; i < signals.size(); ++i) {
        if (polls[i]) afterPoll = true;
        else if (afterPoll) return signals[i];
    }
    return "";
}

SignalPlan DiscoverSignals(SimLine& line, const HostFolder& host, int address, const TypeNotes& notes) {
    SignalPlan plan;
    plan.signals = host.Signals(line.Type());
    plan.polls.assign(plan.signals.size(), false);
    if (!notes.pollSignal.empty()) {
        // A named poll signal settles the plan without a single read, so the answers are not
        // filled on this path.
        for (size_t i = 0; i < plan.signals.size(); ++i) plan.polls[i] = plan.signals[i] == notes.pollSignal;
        return plan;
    }
    // The first pass fills every answer; in the second only the signals that
    // always exchange go to the line.
    for (const std::string& signal : plan.signals) line.Read(address, signal);
    for (size_t i = 0; i < plan.signals.size(); ++i) {
        const uint64_t before = line.Requests();
        const double start = NowMs();
        line.Read(address, plan.signals[i]);
        // Either sign is enough. The time test catches units that send by themselves, where a read
        // waits on the line though the request count stays the same.
        plan.polls[i] = line.Requests() != before || NowMs() - start > kLineReadMs;
    }
    return plan;
}

// At 9600 baud with 10 bits a character (1.04 ms), 3.5 characters round up to 4 ms and the 10 ms
// floor holds; at 1200 baud (8.33 ms) it is 30 ms.
double GuardMs(double charMs) { return std::max(10.0, std::ceil(3.5 * charMs)); }

// The 100 ms floor holds up to 10 ms a character; at 16.67 ms a character the gap is 167 ms.
double QuietGapMs(double charMs) { return std::max(100.0, std::ceil(10.0 * charMs)); }

double WireLimitMs(uint64_t requestBytes, uint64_t answerBytes, double charMs, int turnaroundMs) {
    // For 8 bytes out and 25 back at 1.04 ms each, with 10 ms turnaround: 34.4 + 10 + 10 = 54.4
    // ms.
    return static_cast<double>(requestBytes + answerBytes) * charMs + turnaroundMs + GuardMs(charMs);
}

double NowMs() {
    using namespace std::chrono;
    // The steady clock is not moved by clock adjustments; its values mean something only as
    // differences.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Taken by value because it sorts; 1, 2, 4, 9 gives (2 + 4) / 2 = 3, and no values give 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Table::Table(std::vector<std::string> columns) : m_columns(std::move(columns)) {}

void Table::Row(const std::vector<std::string>& cells) { m_rows.push_back(cells); }

void Table::Print() const {
    std::vector<size_t> width(m_columns.size(), 0);
    for (size_t c = 0; c < m_columns.size(); ++c) width[c] = m_columns[c].size();
    for (const auto& row : m_rows)
        for (size_t c = 0; c < row.size() && c < width.size(); ++c) width[c] = std::max(width[c], row[c].size());
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text = "|";
        for (size_t c = 0; c < width.size(); ++c) {
            // Short rows are filled with blank cells, and cells past the last column are dropped.
            // The padding cannot go below zero, since the widths were taken from these same cells.
            std::string cell = c < cells.size() ? cells[c] : "";
            text += " " + cell + std::string(width[c] - cell.size(), ' ') + " |";
        }
        std::cout << text << "\n";
    };
    line(m_columns);
    std::string rule = "|";
    // Two more than the width, for the space on either side of a cell.
    for (size_t w : width) rule += std::string(w + 2, '-') + "|";
    std::cout << rule << "\n";
    for (const auto& row : m_rows) line(row);
    std::cout << std::flush;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

namespace {
std::vector<std::string>& Targets() {
    static std::vector<std::string> lines;
    return lines;
}
}  // namespace

void Target(const std::string& what, const std::string& measured, const std::string& target, bool met) {
    // The fields are joined by "|" without escaping, so the texts must not contain one.
    Targets().push_back("TARGET|" + what + "|" + measured + "|" + target + "|" + (met ? "met" : "MISSED"));
}

void PrintTargets() {
    std::cout << "\n";
    for (const std::string& line : Targets()) std::cout << line << "\n";
    std::cout << std::flush;
    // Cleared so that a later call prints just the targets added since.
    Targets().clear();
}

// Skips the program name, so argc must be at least 1.
Options::Options(int argc, char** argv) : m_args(argv + 1, argv + argc) {}

std::string Options::Text(const std::string& name, const std::string& fallback) const {
    // The first match wins, and a name that is the last word has no value, so the fallback
    // applies.
    for (size_t i = 0; i + 1 < m_args.size(); ++i)
        if (m_args[i] == "--" + name) return m_args[i + 1];
    return fallback;
}

int Options::Int(const std::string& name, int fallback) const {
    const std::string text = Text(name, "");
    // The fallback covers a missing option; text that is not a number gives 0 through atoi.
    return text.empty() ? fallback : std::atoi(text.c_str());
}

bool Options::Flag(const std::string& name) const {
    return std::find(m_args.begin(), m_args.end(), "--" + name) != m_args.end();
}

}  // namespace varnex::bench
