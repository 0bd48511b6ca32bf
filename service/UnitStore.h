// The state of every unit the collector polls: each signal's last read, when
// the unit last answered well, and whether it is online. Pollers write it;
// outputs read snapshots of it and are told when a unit changed. Every call
// is thread-safe; listeners are called outside the store's lock and must not
// block (they hand the key to their own thread).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/TableInfo.h"
#include "service/Config.h"

namespace varnex::service {

// One signal's last read; code 0 = good.
struct Reading {
    int code = 0;
    std::string value;
};

// What the UPS network output needs of a unit.
struct UnitReadings {
    std::string upsName;      // "<line>-<address>"
    std::string description;
    std::string table;
    bool stale = true;        // past max-age or never read well
    std::map<std::string, Reading> signals;  // "cmd-N"
};

// A unit's signal as outputs show it: the read's code, and the value of the
// last good read of it (kept while a later read fails; "" before any).
struct SignalReading {
    int code = 0;
    std::string value;
};

struct UnitSnapshot {
    std::string line;
    int address = 0;
    std::string table;
    std::string model;        // the device model of the table
    std::string description;
    std::string upsName;
    std::shared_ptr<const std::vector<catalog::SignalInfo>> signals;  // poll order, with names and units
    std::map<std::string, SignalReading> readings;  // signals read at least once
    bool online = false;      // a good read within max-age
    bool everGood = false;
    double lastSuccessUnix = 0;  // wall-clock seconds of the last good cycle; 0: never
    double lastReadUnix = 0;     // of the last cycle that read the unit
    int maxAgeMs = 0;
    uint64_t cycles = 0;         // cycles that read the unit
};

struct LineSnapshot {
    std::string name;
    std::string table;
    bool open = false;           // the line's port is open
    std::map<int, uint64_t> exchanges;  // by result code
    std::vector<uint64_t> durationBuckets;  // counts per bound of ExchangeBuckets(), then +Inf
    double durationSum = 0;
    uint64_t durationCount = 0;
    double lastCycleSeconds = 0;
    uint64_t cycles = 0;
};

// The upper bounds, in seconds, of the exchange duration histogram.
const std::vector<double>& ExchangeBuckets();

enum class UnitEvent {
    kState,         // a cycle read the unit
    kAvailability,  // it went online or offline
    kRemoved,       // its line was taken out of the config
};

struct UnitId {
    std::string line;
    int address = 0;
    bool operator<(const UnitId& other) const {
        return line != other.line ? line < other.line : address < other.address;
    }
    bool operator==(const UnitId& other) const { return line == other.line && address == other.address; }
};

class UnitStore {
public:
    using SteadyClock = std::chrono::steady_clock;
    using Listener = std::function<void(UnitEvent, const UnitId&)>;

    // Adds (or replaces) a line and its units, all offline and never read.
    void AddLine(const LineConfig& line);
    // Takes a line and its units out; listeners hear kRemoved for each unit.
    void RemoveLine(const std::string& name);

    // One cycle of a unit: each signal's read. `answered`: the unit gave
    // something this cycle. A cycle with a good read makes it online.
    struct Read {
        std::string signal;
        int code = 0;
        std::string value;
    };
    void RecordCycle(const UnitId& unit, const std::vector<Read>& reads, SteadyClock::time_point now);
    // Re-tests availability of a line's units against `now` (units backed off
    // are not read, but still go offline on time).
    void Refresh(const std::string& line, SteadyClock::time_point now);
    // Every unit offline at once (the collector is stopping).
    void MarkAllOffline();

    void RecordExchange(const std::string& line, int code, double seconds);
    void RecordLineCycle(const std::string& line, double seconds);
    void SetLineOpen(const std::string& line, bool open);

    bool Snapshot(const UnitId& unit, UnitSnapshot* out) const;
    std::vector<UnitSnapshot> Units() const;
    std::vector<LineSnapshot> Lines() const;
    std::vector<UnitId> UnitIds() const;
    // A line's signals in poll order; null for a line the store does not hold.
    std::shared_ptr<const std::vector<catalog::SignalInfo>> Signals(const std::string& line) const;

    // For the UPS network output: by name, and all of them.
    bool Readings(const std::string& upsName, UnitReadings* out) const;
    std::vector<UnitReadings> AllReadings() const;

    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    struct Unit {
        UnitSnapshot snap;
        bool hasGood = false;
        SteadyClock::time_point lastGood;
    };
    struct Line {
        LineConfig config;
        std::shared_ptr<const std::vector<catalog::SignalInfo>> signals;
        std::string model;
        LineSnapshot stats;
        std::map<int, Unit> units;
    };
    // Re-tests one unit; true when it flipped. Caller holds the lock.
    static bool UpdateOnline(Unit& unit, SteadyClock::time_point now);
    void Notify(const std::vector<std::pair<UnitEvent, UnitId>>& events);
    static UnitReadings ToReadings(const UnitSnapshot& snap);

    mutable std::mutex m_mutex;
    std::map<std::string, Line> m_lines;
    std::mutex m_listenerMutex;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
};

double UnixNow();

}  // namespace varnex::service
