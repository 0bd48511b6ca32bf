/*
 * Keeps the lines' units with their readings, online state and counters, and hands out copies or
 * finished renderings. Poll results enter through RecordCycle, which merges them under m_mutex and
 * has UpdateOnline drop what is too old; Refresh does that ageing without a read. Changes leave in
 * a fixed order: Stage copies the unit under the lock, Install renders the copy outside it, and
 * Notify calls the listeners last. A listener can therefore call the store and finds a view at
 * least as new as its event, unless a newer rendering is still under way.
 */
#include "service/UnitStore.h"

#include <algorithm>

#include "service/RenderedUnit.h"
#include "service/poll/GroupClass.h"
#include "service/poll/PollOrder.h"
#include "catalog/TypeCatalog.h"

namespace varnex::service {

// Wall clock time, for the times shown to users. Ages are measured with SteadyClock, so setting
// the system clock does not make readings expire.
double UnixNow() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
}

// Upper bounds in seconds, ascending. The counters have one place more than there are bounds, for
// exchanges longer than the last.
const std::vector<double>& ExchangeBuckets() {
    static const std::vector<double> kBuckets = {0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5};
    return kBuckets;
}

// Builds the whole line before taking the lock, so reading the table does not hold up the other
// threads. A line already stored under the name is replaced together with its readings.
void UnitStore::AddLine(const LineConfig& config) {
    Line line;
    line.config = config;
    // A table without known facts still gets its units, with an empty signal list and no model.
    const catalog::TypeFacts* facts = catalog::FindTypeFacts(config.table);
    std::vector<catalog::SignalInfo> order;
    auto slow = std::make_shared<std::set<std::string>>();
    if (facts != nullptr) {
        order = catalog::PollOrder(*facts, catalog::TableSignals(config.hostDir, config.table));
        line.model = facts->model;
        const std::vector<catalog::GroupClass> classes = catalog::SignalClasses(*facts, order);
        // The set stays empty unless the slow period is the longer one; each signal then ages by
        // the ordinary max-age.
        if (config.slowEveryMs > config.everyMs)
            for (size_t i = 0; i < order.size(); ++i)
                if (classes[i] == catalog::GroupClass::kSlow) slow->insert(order[i].signal);
    }
    // The units share this one list, which lets an output work out its plan once per line and not
    // once per unit.
    line.signals = std::make_shared<const std::vector<catalog::SignalInfo>>(std::move(order));
    line.stats.name = config.name;
    line.stats.table = config.table;
    line.stats.durationBuckets.assign(ExchangeBuckets().size() + 1, 0);
    for (int address : config.addresses) {
        Unit unit;
        UnitSnapshot& s = unit.snap;
        s.line = config.name;
        s.address = address;
        s.table = config.table;
        s.model = line.model;
        s.description = config.description;
        s.upsName = config.UnitName(address);
        s.signals = line.signals;
        s.maxAgeMs = config.maxAgeMs;
        s.slowMaxAgeMs = config.SlowMaxAgeMs();
        unit.slow = slow;
        // The other units on the line: three addresses give 2.
        s.neighbours = static_cast<int>(config.addresses.size()) - 1;
        line.units[address] = unit;
    }
    std::vector<Staged> staged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Must come before the move below, which empties `line`. The views are still null at this
        // point, so View can return null until Install has run.
        for (auto& unit : line.units) {
            Bump(unit.second);
            Stage(config.name, unit.first, unit.second, &staged);
        }
        m_lines[config.name] = std::move(line);
        IndexUpsNames();
    }
    Install(&staged);
}

// The caller holds m_mutex. Run after each change to the set of lines, or names would lead to
// units that are gone.
void UnitStore::IndexUpsNames() {
    m_byUpsName.clear();
    for (const auto& line : m_lines)
        for (const auto& unit : line.second.units)
            m_byUpsName.emplace(unit.second.snap.upsName, UnitId{line.first, unit.first});
}

// The caller holds m_mutex for as long as it uses the pointer, which leads into m_lines.
const UnitStore::Unit* UnitStore::FindByUpsName(const std::string& upsName) const {
    auto id = m_byUpsName.find(upsName);
    if (id == m_byUpsName.end()) return nullptr;
    auto line = m_lines.find(id->second.line);
    if (line == m_lines.end()) return nullptr;
    auto unit = line->second.units.find(id->second.address);
    return unit == line->second.units.end() ? nullptr : &unit->second;
}

// The counter belongs to the store, not the unit: a unit removed and added again gets a higher
// version than before, so a client's old version cannot match it by chance. The caller holds
// m_mutex.
void UnitStore::Bump(Unit& unit) { unit.snap.version = ++m_lastVersion; }

// Takes the copy that Install will render and marks the unit with its serial, so that the newest
// copy can be told from older ones. The caller holds m_mutex.
void UnitStore::Stage(const std::string& line, int address, Unit& unit, std::vector<Staged>* staged) {
    unit.staged = ++m_lastStaged;
    staged->push_back({line, address, unit.staged, unit.snap});
}

// Call it without m_mutex, which it takes itself once the slow part, the rendering, is done. The
// snapshots are moved out of `staged`, so they cannot be used afterwards.
void UnitStore::Install(std::vector<Staged>* staged) {
    if (staged->empty()) return;
    std::vector<std::shared_ptr<const RenderedUnit>> views;
    views.reserve(staged->size());
    for (Staged& s : *staged) {
        auto view = std::make_shared<RenderedUnit>(RenderUnit(std::move(s.snap)));
        view->serial = s.serial;
        views.push_back(std::move(view));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < staged->size(); ++i) {
        // The line can have been removed or replaced while its units were rendered, so both are
        // looked up again.
        auto line = m_lines.find((*staged)[i].line);
        if (line == m_lines.end()) continue;
        auto unit = line->second.units.find((*staged)[i].address);
        // Two threads can finish in the wrong order: if serial 6 was staged after 5, the unit
        // holds 6, and the view made for 5 is dropped whenever it arrives.
        if (unit != line->second.units.end() && unit->second.staged == (*staged)[i].serial)
            unit->second.view = std::move(views[i]);
    }
}

void UnitStore::RemoveLine(const std::string& name) {
    std::vector<std::pair<UnitEvent, UnitId>> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_lines.find(name);
        if (it == m_lines.end()) return;
        // Collected before the erase, while the addresses are still known, and sent after the lock
        // is released.
        for (const auto& unit : it->second.units) events.push_back({UnitEvent::kRemoved, {name, unit.first}});
        m_lines.erase(it);
        IndexUpsNames();
    }
    Notify(events);
}

// Time the line lost on other units' failed exchanges is added to the limit, because this unit
// could not be asked meanwhile. With a max-age of 10 s and 3 s excused it is 13 s, and 10 s again
// once the unit itself has failed.
UnitStore::SteadyClock::duration UnitStore::AllowedAge(const Unit& unit, bool slow) {
    const SteadyClock::duration maxAge = std::chrono::milliseconds(slow ? unit.snap.slowMaxAgeMs : unit.snap.maxAgeMs);
    return unit.failedSinceGood ? maxAge : maxAge + unit.excused;
}

// Returns whether the online state flipped. `readingsChanged` is set when a value is dropped and
// never cleared, so the caller starts it at false. The caller holds m_mutex.
bool UnitStore::UpdateOnline(Unit& unit, SteadyClock::time_point now, bool* readingsChanged) {
    const SteadyClock::duration allowed = AllowedAge(unit);
    const SteadyClock::duration allowedSlow = AllowedAge(unit, true);
    // An age equal to the limit still counts as online.
    const bool online = unit.hasGood && now - unit.lastGood <= allowed;
    for (auto& reading : unit.snap.readings) {
        Reading& r = reading.second;
        if (!r.good) continue;
        auto at = unit.answeredAt.find(reading.first);
        // A slow group's reading keeps for its own period; a fast one only
        // for its own max-age, whatever a slow read did meanwhile.
        const bool slow = unit.slow != nullptr && unit.slow->count(reading.first) > 0;
        // An offline unit loses its good values whatever their age. While it is online each value
        // has its own limit: with 10 s for fast and 60 s for slow ones, at 30 s a slow value stays
        // and a fast one goes.
        if (!online || at == unit.answeredAt.end() || now - at->second > (slow ? allowedSlow : allowed)) {
            // The entry stays in the map without a value, so outputs can still show why: the code
            // of the failed read, or kNoCurrentAnswer if there was none.
            r = Reading{reading.first, r.code != 0 ? r.code : kNoCurrentAnswer, std::string()};
            unit.answeredAt.erase(reading.first);
            if (readingsChanged != nullptr) *readingsChanged = true;
        }
    }
    if (online == unit.snap.online) return false;
    unit.snap.online = online;
    return true;
}

// Merges one unit's reads into its snapshot, then settles its online state, version, view and
// events. `now` is the steady time from which the ages of the reads are counted back.
void UnitStore::RecordCycle(const UnitId& id, const std::vector<Reading>& reads, const Exchanges& exchanges,
                            SteadyClock::time_point now) {
    std::vector<std::pair<UnitEvent, UnitId>> events;
    std::vector<Staged> staged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto line = m_lines.find(id.line);
        // The line or unit can have gone while it was being polled; its results are then dropped
        // without an event.
        if (line == m_lines.end()) return;
        auto it = line->second.units.find(id.address);
        if (it == line->second.units.end()) return;
        Unit& unit = it->second;
        const double wall = UnixNow();
        // A time point left at its default means "not given" and counts as now.
        const auto orNow = [now](SteadyClock::time_point at) { return at == SteadyClock::time_point{} ? now : at; };
        const SteadyClock::time_point firstGood = orNow(exchanges.firstGoodAt);
        const int failureBefore = unit.snap.lastFailure;
        bool changed = false;
        for (const Reading& read : reads) {
            // One search serves both cases: lower_bound finds the entry, or the place where
            // emplace_hint inserts it.
            auto slot = unit.snap.readings.lower_bound(read.signal);
            const bool fresh = slot == unit.snap.readings.end() || slot->first != read.signal;
            if (fresh) slot = unit.snap.readings.emplace_hint(slot, read.signal, Reading{});
            Reading& r = slot->second;
            // An output shows a reading changed by its code, whether it is
            // good, and a good one's value; the time of the value aside.
            const int codeBefore = r.code;
            const bool goodBefore = r.good;
            if (read.code == 0 && read.timed) {
                // The read's age is taken off both clocks, here for expiry and below for display:
                // at wall time 100.0 an age of 1500 ms gives 98.5.
                const SteadyClock::time_point at = now - std::chrono::milliseconds(read.ageMs);
                // Compared before the old reading is replaced, since its text is moved out below.
                const bool sameValue = goodBefore && r.value == read.value;
                Reading taken{read.signal, 0, std::string()};
                taken.good = true;
                taken.answeredUnix = wall - static_cast<double>(read.ageMs) / 1000.0;
                if (sameValue) {
                    // The text unchanged: so is its number.
                    taken.value = std::move(r.value);
                    taken.numeric = r.numeric;
                    taken.number = r.number;
                    taken.decimals = r.decimals;
                } else {
                    TakeValue(read.value, &taken);
                }
                r = std::move(taken);
                // With a good exchange in this cycle, a value counts as no younger than the first
                // of them. That is also the unit's lastGood, so a fast value does not outlast the
                // unit's online state.
                unit.answeredAt[read.signal] = exchanges.good > 0 ? std::min(at, firstGood) : at;
                changed = changed || fresh || codeBefore != 0 || !goodBefore || !sameValue;
                continue;
            } else if (read.code != 0 && r.good) {
                // The value of the last good read stays, with the time of its
                // exchange, until that is past max-age, as the other values
                // of the same answer that the library still serves do: the
                // unit's values go stale together.
                r.code = read.code;
            } else {
                // Reached when there is no good value to keep, or when a read reports success
                // without an age; the latter is stored as kNoCurrentAnswer.
                r = Reading{read.signal, read.code != 0 ? read.code : kNoCurrentAnswer, std::string()};
                unit.answeredAt.erase(read.signal);
            }
            changed = changed || fresh || codeBefore != r.code || goodBefore != r.good;  // the value kept, or none
        }
        unit.snap.lastReadUnix = wall;
        ++unit.snap.cycles;
        // A good exchange clears the failure marks, so this must stay ahead of the block for
        // failures: a cycle with both then ends as failed, with its code kept.
        if (exchanges.good > 0) {
            unit.hasGood = true;
            unit.snap.everGood = true;
            // The first good exchange, not the last, starts the unit's age, while the time shown
            // as last success is that of the last one.
            unit.lastGood = firstGood;
            unit.snap.lastSuccessUnix =
                wall - std::chrono::duration<double>(now - orNow(exchanges.lastGoodAt)).count();
            unit.failedSinceGood = false;
            unit.excused = SteadyClock::duration::zero();
            unit.snap.lastFailure = 0;
        }
        if (exchanges.failed > 0) {
            unit.snap.lastFailure = exchanges.lastFailure;
            // Asked and not answered: its own readings age strictly from now on.
            unit.failedSinceGood = true;
            // Credited to the line's other units that have not failed themselves: 3 s lost here
            // let each of them stay online 3 s longer. It adds up until that unit's next good
            // exchange.
            const auto lost = std::chrono::duration_cast<SteadyClock::duration>(
                std::chrono::duration<double>(exchanges.failedSeconds));
            for (auto& other : line->second.units)
                if (other.first != id.address && !other.second.failedSinceGood) other.second.excused += lost;
        }
        // Sent for each recorded cycle, even with the same values, because the times in the state
        // have moved on.
        events.push_back({UnitEvent::kState, id});
        // Needs the failure marks and the excused time set above, as AllowedAge reads them.
        const bool flipped = UpdateOnline(unit, now, &changed);
        if (flipped) events.push_back({UnitEvent::kAvailability, id});
        // New times alone do not raise the version, so ReadingsSince can spare its caller a copy.
        // The view is staged regardless, since it shows those times.
        if (changed || flipped || unit.snap.lastFailure != failureBefore) Bump(unit);
        Stage(id.line, id.address, unit, &staged);
    }
    Install(&staged);
    Notify(events);
}

// Ages a line's units without a read and returns those whose online state flipped.
std::vector<UnitId> UnitStore::Refresh(const std::string& name, SteadyClock::time_point now) {
    std::vector<std::pair<UnitEvent, UnitId>> events;
    std::vector<UnitId> flipped;
    std::vector<Staged> staged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto line = m_lines.find(name);
        if (line == m_lines.end()) return flipped;
        for (auto& unit : line->second.units) {
            bool aged = false;
            const bool flip = UpdateOnline(unit.second, now, &aged);
            // Units with nothing expired are neither rendered nor reported, so calling this often
            // costs little.
            if (aged || flip) {
                Bump(unit.second);
                Stage(name, unit.first, unit.second, &staged);
            }
            if (flip) {
                events.push_back({UnitEvent::kAvailability, {name, unit.first}});
                flipped.push_back({name, unit.first});
            }
            // The state shows its availability and readings: a unit backed
            // off is not read, yet its state must say it went offline.
            if (aged || flip) events.push_back({UnitEvent::kState, {name, unit.first}});
        }
    }
    Install(&staged);
    Notify(events);
    return flipped;
}

// Leaves the stored readings in place and reports availability alone; units already offline get no
// event.
void UnitStore::MarkAllOffline() {
    std::vector<std::pair<UnitEvent, UnitId>> events;
    std::vector<Staged> staged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& line : m_lines)
            for (auto& unit : line.second.units) {
                // Without this the next UpdateOnline could find lastGood recent enough and put the
                // unit online again.
                unit.second.hasGood = false;
                if (unit.second.snap.online) {
                    unit.second.snap.online = false;
                    Bump(unit.second);
                    Stage(line.first, unit.first, unit.second, &staged);
                    events.push_back({UnitEvent::kAvailability, {line.first, unit.first}});
                }
            }
    }
    Install(&staged);
    Notify(events);
}

// A slow exchange counts twice over: in its own totals and in those for the whole line.
void UnitStore::RecordExchange(const std::string& name, int code, double seconds, bool slow) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(name);
    if (line == m_lines.end()) return;
    LineSnapshot& s = line->second.stats;
    ++s.exchanges[code];
    if (slow) {
        ++s.slowExchanges;
        s.slowSeconds += seconds;
    }
    const auto& bounds = ExchangeBuckets();
    // Each exchange goes into one bucket, not into all the larger ones: 0.03 s passes 0.01 and
    // 0.025 and lands in bucket 2, while 7 s passes all nine bounds and lands in the extra one.
    size_t bucket = 0;
    while (bucket < bounds.size() && seconds > bounds[bucket]) ++bucket;
    ++s.durationBuckets[bucket];
    s.durationSum += seconds;
    ++s.durationCount;
}

void UnitStore::RecordLineCycle(const std::string& name, double seconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(name);
    if (line == m_lines.end()) return;
    line->second.stats.lastCycleSeconds = seconds;
    ++line->second.stats.cycles;
}

void UnitStore::SetLineOpen(const std::string& name, bool open) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(name);
    if (line != m_lines.end()) line->second.stats.open = open;
}

// Copies the whole unit under the lock; for an unknown unit it returns false and leaves `out` as
// it was.
bool UnitStore::Snapshot(const UnitId& id, UnitSnapshot* out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(id.line);
    if (line == m_lines.end()) return false;
    auto it = line->second.units.find(id.address);
    if (it == line->second.units.end()) return false;
    *out = it->second.snap;
    return true;
}

bool UnitStore::Online(const UnitId& id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(id.line);
    if (line == m_lines.end()) return false;
    auto it = line->second.units.find(id.address);
    return it != line->second.units.end() && it->second.snap.online;
}

// An unknown unit gives 0.
uint64_t UnitStore::Version(const UnitId& id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(id.line);
    if (line == m_lines.end()) return 0;
    auto it = line->second.units.find(id.address);
    return it == line->second.units.end() ? 0 : it->second.snap.version;
}

// The view is const and Install swaps the pointer, not the content, so the caller can go on
// reading it without the lock. Null for an unknown unit or one not yet rendered.
std::shared_ptr<const RenderedUnit> UnitStore::View(const UnitId& id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(id.line);
    if (line == m_lines.end()) return nullptr;
    auto it = line->second.units.find(id.address);
    return it == line->second.units.end() ? nullptr : it->second.view;
}

// Copies pointers, which holds the lock far shorter than the full copies of Units(). An entry can
// be null for a unit just added.
std::vector<std::shared_ptr<const RenderedUnit>> UnitStore::Views() const {
    std::vector<std::shared_ptr<const RenderedUnit>> all;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& line : m_lines)
        for (const auto& unit : line.second.units) all.push_back(unit.second.view);
    return all;
}

std::vector<UnitSnapshot> UnitStore::Units() const {
    std::vector<UnitSnapshot> all;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& line : m_lines)
        for (const auto& unit : line.second.units) all.push_back(unit.second.snap);
    return all;
}

std::vector<UnitSnapshot> UnitStore::LineUnits(const std::string& name) const {
    std::vector<UnitSnapshot> all;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(name);
    if (line == m_lines.end()) return all;
    for (const auto& unit : line->second.units) all.push_back(unit.second.snap);
    return all;
}

std::vector<std::shared_ptr<const RenderedUnit>> UnitStore::LineViews(const std::string& name) const {
    std::vector<std::shared_ptr<const RenderedUnit>> all;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(name);
    if (line == m_lines.end()) return all;
    all.reserve(line->second.units.size());
    for (const auto& unit : line->second.units) all.push_back(unit.second.view);
    return all;
}

std::vector<LineSnapshot> UnitStore::Lines() const {
    std::vector<LineSnapshot> all;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& line : m_lines) all.push_back(line.second.stats);
    return all;
}

std::vector<UnitId> UnitStore::UnitIds() const {
    std::vector<UnitId> ids;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& line : m_lines)
        for (const auto& unit : line.second.units) ids.push_back({line.first, unit.first});
    return ids;
}

// The caller shares ownership, so the list stays valid after the line is removed.
std::shared_ptr<const std::vector<catalog::SignalInfo>> UnitStore::Signals(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(name);
    return line == m_lines.end() ? nullptr : line->second.signals;
}

// Leaving out the signals saves copying the whole map of readings when just the names and the
// stale mark are wanted.
UnitReadings UnitStore::ToReadings(const UnitSnapshot& snap, bool withSignals) {
    UnitReadings r;
    r.upsName = snap.upsName;
    r.description = snap.description;
    r.table = snap.table;
    r.stale = !snap.online;
    if (withSignals) r.signals = snap.readings;
    return r;
}

bool UnitStore::Readings(const std::string& upsName, UnitReadings* out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Unit* unit = FindByUpsName(upsName);
    if (unit == nullptr) return false;
    *out = ToReadings(unit->snap);
    return true;
}

// Lets a caller that polls skip the copy: if it knows version 12 and the unit is still at 12,
// `out` is left untouched and the caller goes on with what it has.
bool UnitStore::ReadingsSince(const std::string& upsName, uint64_t knownVersion, uint64_t* version,
                              std::shared_ptr<const UnitReadings>* out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Unit* unit = FindByUpsName(upsName);
    if (unit == nullptr) return false;
    *version = unit->snap.version;
    if (unit->snap.version != knownVersion) *out = std::make_shared<const UnitReadings>(ToReadings(unit->snap));
    return true;
}

std::vector<UnitReadings> UnitStore::AllReadings(bool withSignals) const {
    std::vector<UnitReadings> all;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& line : m_lines)
        for (const auto& unit : line.second.units) all.push_back(ToReadings(unit.second.snap, withSignals));
    return all;
}

// Waits for a running Notify to finish, so a listener must not add or remove listeners from within
// its own call: it would wait for itself.
int UnitStore::AddListener(Listener listener) {
    std::unique_lock<std::shared_mutex> lock(m_listenerMutex);
    m_listeners[m_nextListener] = std::move(listener);
    return m_nextListener++;
}

// Once this returns the listener is no longer running and will not be called again, so what it
// refers to can be destroyed.
void UnitStore::RemoveListener(int id) {
    std::unique_lock<std::shared_mutex> lock(m_listenerMutex);
    m_listeners.erase(id);
}

void UnitStore::Notify(const std::vector<std::pair<UnitEvent, UnitId>>& events) {
    if (events.empty()) return;
    // Held while listeners run, so that a listener removed is never called
    // afterwards; shared, so that pollers' listeners run side by side.
    std::shared_lock<std::shared_mutex> lock(m_listenerMutex);
    // Each event reaches every listener before the next one is sent, on the calling thread, so a
    // slow listener delays the poller that reported the change.
    for (const auto& event : events)
        for (const auto& listener : m_listeners) listener.second(event.first, event.second);
}

}  // namespace varnex::service
