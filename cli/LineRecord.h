// What went over the line in one exchange, as the command shows it: from the
// library's trace (VARNEX_TRACE=1 into a log file) or from an in-process
// simulator's record of the requests it served.
#pragma once
#include <string>
#include <vector>

#include "catalog/LineExchange.h"

namespace varnex::cli {

using catalog::HexBytes;
using catalog::LineExchange;
using catalog::ShowBytes;

// The exchanges of `port` in the text of a trace log: each "->" record starts
// one, the "<-" record after it gives its answer.
std::vector<LineExchange> ParseTrace(const std::string& text, int port);

// A fresh folder under the system's temporary folder; "" when none could be made.
std::string MakeTempFolder(const std::string& prefix);

// Turns the library's trace on into a file of a fresh folder; must run
// before the first call into the library. Removes its folder when destroyed.
// One thread, the command's, makes it before any thread calls the library (it
// writes the environment) and calls it.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    bool Active() const { return !m_file.empty(); }
    // The text logged so far.
    std::string Text() const;

private:
    std::string m_folder;
    std::string m_file;
};

}  // namespace varnex::cli
