// Log lines for state changes (a line that stops answering, a unit that goes
// offline), once per change and at most one line per key every few seconds:
// a unit that flaps is not allowed to flood the journal. A change held back
// is written, with the count of changes not written, once the key's quiet
// time has passed. Called from one thread (the line's poller).
#pragma once
#include <chrono>
#include <map>
#include <string>

#include "service/Log.h"

namespace varnex::service {

class ChangeLog {
public:
    using Clock = std::chrono::steady_clock;
    explicit ChangeLog(Clock::duration quiet = std::chrono::seconds(10)) : m_quiet(quiet) {}

    // The state of `key` is now `state` (text for people: "offline: nothing received").
    void Note(const std::string& key, bool good, const std::string& text, Clock::time_point now);
    // Whether `key` was last noted in state `good` already: a Note of it
    // would change nothing, so its text need not be made.
    bool Holds(const std::string& key, bool good) const;
    // Writes what was held back and may be written now.
    void Flush(Clock::time_point now);

private:
    struct Entry {
        bool known = false;
        bool good = false;          // the state last noted
        bool loggedGood = false;    // the state last written
        bool logged = false;
        std::string text;
        LogLevel level = LogLevel::kInfo;
        Clock::time_point lastWrite{};
        int held = 0;               // changes not written since the last line
    };
    void Write(Entry& entry, Clock::time_point now);

    Clock::duration m_quiet;
    std::map<std::string, Entry> m_entries;
};

}  // namespace varnex::service
