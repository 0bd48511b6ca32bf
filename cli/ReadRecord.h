// One read as `poll`, `read` and `scan` report it: a JSON line per read that
// stands on its own (when, which table, port and address), and the one note
// for the signals of a unit that were not read because it did not answer.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/CatalogNames.h"

namespace varnex::cli {

// Where the reads of a run go: the table and the port.
struct ReadPlace {
    std::string table;
    int port = 0;
};

// The wall-clock time now in UTC, "2024-05-01T12:00:00.123Z".
std::string TimeNow();

// {"time", "table", "port", "address", "signal", "name", "unit", "code",
// "value" (null on failure), "error" (its meaning, on failure)}.
nlohmann::json ReadJson(const ReadPlace& place, int address, const CycleRead& read, const std::string& time);
// {"time", "table", "port", "address", "skipped": [signals], "code", "error"}.
nlohmann::json SkipJson(const ReadPlace& place, int address, const std::vector<std::string>& signals, int code,
                        const std::string& time);
// "7 signals not read (cmd-2 ... cmd-8): the unit's first exchange got error 50203 (...)".
std::string SkipText(const std::vector<std::string>& signals, int code, const std::string& table);

// One JSON line on standard output, written at once.
void WriteJsonLine(const nlohmann::json& line);

// Collects the skipped signals of one unit's cycle, so that they are told once.
// Not thread-safe: the command's one thread that reads the unit.
class SkipNote {
public:
    // True when the read was a skipped one (it is kept, not to be shown by itself).
    bool Take(const CycleRead& read);
    bool Empty() const { return m_signals.empty(); }
    const std::vector<std::string>& Signals() const { return m_signals; }
    int Code() const { return m_code; }
    void Clear() { m_signals.clear(); }

private:
    std::vector<std::string> m_signals;
    int m_code = 0;
};

}  // namespace varnex::cli
