#include "service/ChangeLog.h"

namespace varnex::service {

void ChangeLog::Note(const std::string& key, bool good, const std::string& text, Clock::time_point now) {
    Entry& e = m_entries[key];
    if (e.known && e.good == good) return;
    // The first state of a key is written only when it is bad: a line that
    // answers from the start needs no line in the log.
    const bool first = !e.known;
    e.known = true;
    e.good = good;
    e.text = text;
    e.level = good ? LogLevel::kInfo : LogLevel::kWarning;
    if (first && good) {
        e.logged = true;
        e.loggedGood = true;
        return;
    }
    if (e.logged && now - e.lastWrite < m_quiet) {
        ++e.held;
        return;
    }
    Write(e, now);
}

bool ChangeLog::Holds(const std::string& key, bool good) const {
    const auto it = m_entries.find(key);
    return it != m_entries.end() && it->second.known && it->second.good == good;
}

void ChangeLog::Flush(Clock::time_point now) {
    for (auto& entry : m_entries) {
        Entry& e = entry.second;
        if (e.held == 0 || now - e.lastWrite < m_quiet) continue;
        if (e.logged && e.loggedGood == e.good) {
            // It changed and changed back: say so once, the state is the one written.
            Log(LogLevel::kInfo, e.text + " (" + std::to_string(e.held) + " changes in between not logged)");
            e.held = 0;
            e.lastWrite = now;
            continue;
        }
        --e.held;  // the change written now is not one of those left out
        Write(e, now);
    }
}

void ChangeLog::Write(Entry& e, Clock::time_point now) {
    std::string text = e.text;
    if (e.held > 0) text += " (" + std::to_string(e.held) + " earlier changes not logged)";
    Log(e.level, text);
    e.logged = true;
    e.loggedGood = e.good;
    e.lastWrite = now;
    e.held = 0;
}

}  // namespace varnex::service
