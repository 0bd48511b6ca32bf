// The state of every unit the collector polls: each signal's last read, when
// the unit last answered well, and whether it is online. Pollers write it;
// outputs read snapshots of it and are told when a unit changed. Each time a
// unit's state changes the store makes its view (RenderedUnit) once, outside its
// lock, and outputs share it. Every call is thread-safe; listeners are called
// outside the store's lock, perhaps from several pollers at once, and must
// not block (they hand the key to their own thread, or do a short piece of
// work of their own).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "catalog/TableInfo.h"
#include "service/Config.h"
#include "service/Reading.h"

namespace varnex::service {

struct UnitSnapshot {
    std::string line;
    int address = 0;
    std::string table;
    std::string model;        // the device model of the table
    std::string description;
    std::string upsName;
    std::shared_ptr<const std::vector<catalog::SignalInfo>> signals;  // poll order, with names and units
    std::map<std::string, Reading> readings;  // signals read at least once
    bool online = false;      // an exchange with it succeeded within max-age
    bool everGood = false;
    double lastSuccessUnix = 0;  // wall-clock seconds of the last good exchange; 0: never
    int lastFailure = 0;         // the code of its last failed exchange (0: none since the last good one)
    double lastReadUnix = 0;     // of the last cycle that read the unit
    int maxAgeMs = 0;
    int slowMaxAgeMs = 0;        // the max-age of the readings of its slow answer groups
    int neighbours = 0;          // the other units polled on its line
    uint64_t cycles = 0;         // cycles that read the unit
    // Raised whenever what the outputs show of the unit, times aside,
    // changes (a value, a code, whether a value is current, whether it is
    // online); never the same for two units, nor again for a line added anew.
    uint64_t version = 0;
};

struct RenderedUnit;

struct LineSnapshot {
    std::string name;
    std::string table;
    bool open = false;           // the line's port is open
    std::map<int, uint64_t> exchanges;  // by result code
    uint64_t slowExchanges = 0;  // of them, those of slow answer groups
    double slowSeconds = 0;      // the line time those took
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

    // The exchanges a unit's cycle made on the line, as the library reported them.
    struct Exchanges {
        int good = 0;               // exchanges whose answer passed every check (the poller
                                    // gives those of fast groups: a unit is online by them)
        int failed = 0;
        int lastFailure = 0;        // the code of the last failed one
        double failedSeconds = 0;   // the line time the failed ones took
        // With good > 0: when the first and the last good answer were in
        // (left at the clock's zero: the cycle's `now`).
        SteadyClock::time_point firstGoodAt{};
        SteadyClock::time_point lastGoodAt{};
    };
    // One cycle of a unit: the signals it read, each with its code and
    // value; with code 0, `timed` says the value was decoded from an answer
    // that came off the line `ageMs` before the cycle's `now` (an untimed
    // value, a built-in sample, is no reading); the store parses each value's
    // number. A signal not among `reads`, of a slow group not due, keeps its
    // reading. A good exchange makes it online, from the time of the cycle's
    // first good answer: the readings the cycle gave go stale with the unit,
    // all at once, not one answer group after another. Its failed
    // exchanges' line time is not counted against the other units of the line
    // that have not failed since their own last good exchange (a silent
    // unit's re-probe delays its neighbours' next exchange by an answer
    // window: that delay is not theirs).
    void RecordCycle(const UnitId& unit, const std::vector<Reading>& reads, const Exchanges& exchanges,
                     SteadyClock::time_point now);
    // Re-tests availability and the readings' age of a line's units against
    // `now` (units backed off are not read, but still go offline on time).
    // Returns the units whose availability flipped.
    std::vector<UnitId> Refresh(const std::string& line, SteadyClock::time_point now);
    // Every unit offline at once (the collector is stopping).
    void MarkAllOffline();

    // One exchange on the line; `slow`: of a slow answer group.
    void RecordExchange(const std::string& line, int code, double seconds, bool slow = false);
    void RecordLineCycle(const std::string& line, double seconds);
    void SetLineOpen(const std::string& line, bool open);

    bool Snapshot(const UnitId& unit, UnitSnapshot* out) const;
    // True while the unit is online (false for a unit the store does not hold).
    bool Online(const UnitId& unit) const;
    // The unit's version (0 for a unit the store does not hold): an output
    // that has shown version N asks whether it changed since without a copy.
    uint64_t Version(const UnitId& unit) const;
    // The unit as the outputs show it, made when its state last changed;
    // null for a unit the store does not hold. Taking it copies a pointer.
    std::shared_ptr<const RenderedUnit> View(const UnitId& unit) const;
    // Every unit's view, in the order of Units().
    std::vector<std::shared_ptr<const RenderedUnit>> Views() const;
    std::vector<UnitSnapshot> Units() const;
    std::vector<UnitSnapshot> LineUnits(const std::string& line) const;
    // A line's units' views, in address order (a pointer each, no copy).
    std::vector<std::shared_ptr<const RenderedUnit>> LineViews(const std::string& line) const;
    std::vector<LineSnapshot> Lines() const;
    std::vector<UnitId> UnitIds() const;
    // A line's signals in poll order; null for a line the store does not hold.
    std::shared_ptr<const std::vector<catalog::SignalInfo>> Signals(const std::string& line) const;

    // For the UPS network output: by name, and all of them (`withSignals`
    // false: each without its signals, for a list of the units).
    bool Readings(const std::string& upsName, UnitReadings* out) const;
    std::vector<UnitReadings> AllReadings(bool withSignals = true) const;
    // The unit of that name and its version; its readings are copied only
    // when the version is not `knownVersion` (*out is left as it was when it
    // is). False for a name no unit has.
    bool ReadingsSince(const std::string& upsName, uint64_t knownVersion, uint64_t* version,
                       std::shared_ptr<const UnitReadings>* out) const;

    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    struct Unit {
        UnitSnapshot snap;
        bool hasGood = false;
        SteadyClock::time_point lastGood;        // the first good exchange of its last cycle with one
        bool failedSinceGood = false;            // an exchange with it failed since then
        SteadyClock::duration excused{};         // other units' failed line time since then
        // When each good reading goes stale from: the time of its exchange, or
        // of the first good exchange of the cycle that gave it if that is earlier.
        std::map<std::string, SteadyClock::time_point> answeredAt;
        // The signals of its slow answer groups: their readings go stale by slowMaxAgeMs.
        std::shared_ptr<const std::set<std::string>> slow;
        std::shared_ptr<const RenderedUnit> view;
        uint64_t staged = 0;  // the last state of it handed out to be made a view
    };
    // A unit's state copied under the lock, to be made its view outside it.
    struct Staged {
        std::string line;
        int address = 0;
        uint64_t serial = 0;
        UnitSnapshot snap;
    };
    struct Line {
        LineConfig config;
        std::shared_ptr<const std::vector<catalog::SignalInfo>> signals;
        std::string model;
        LineSnapshot stats;
        std::map<int, Unit> units;
    };
    // Re-tests one unit and drops readings past its max-age (every one once
    // it is offline); true when its availability flipped. Caller holds the lock.
    static bool UpdateOnline(Unit& unit, SteadyClock::time_point now, bool* readingsChanged);
    // Gives the unit a new version. Caller holds the lock.
    void Bump(Unit& unit);
    // Copies the unit's state to be made its view. Caller holds the lock.
    void Stage(const std::string& line, int address, Unit& unit, std::vector<Staged>* staged);
    // Makes the views of what was staged, then (under the lock) gives each to
    // its unit unless a later state of it was staged meanwhile.
    void Install(std::vector<Staged>* staged);
    // The age past which a unit's last good exchange and readings (those of
    // its slow groups with `slow`) are stale.
    static SteadyClock::duration AllowedAge(const Unit& unit, bool slow = false);
    void Notify(const std::vector<std::pair<UnitEvent, UnitId>>& events);
    static UnitReadings ToReadings(const UnitSnapshot& snap, bool withSignals = true);
    // The unit of a UPS name; null for none. Caller holds the lock.
    const Unit* FindByUpsName(const std::string& upsName) const;
    // Rebuilds the index of the UPS names. Caller holds the lock.
    void IndexUpsNames();

    mutable std::mutex m_mutex;
    std::map<std::string, Line> m_lines;
    // Each UPS name's unit: the first in line and address order that has it.
    std::map<std::string, UnitId> m_byUpsName;
    uint64_t m_lastVersion = 0;
    uint64_t m_lastStaged = 0;
    // Shared while listeners run (pollers notify at once), whole to add or remove one.
    std::shared_mutex m_listenerMutex;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
};

double UnixNow();

}  // namespace varnex::service
