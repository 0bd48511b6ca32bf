/*
 * Runs the polling thread of one line and carries out the set commands sent to it. Run opens the
 * port, then in each cycle polls the units in turn with at most one queued set before each, and
 * spends what is left of the period waiting or running further sets. Readings go to the unit
 * store, and changes of availability to the change log. Other threads share the set queue and the
 * stop flag with this one under m_mutex. The calls go Start, RequestStop, Join; the destructor
 * makes the last two itself.
 */
#include "service/Poller.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "service/poll/GroupClass.h"
#include "service/poll/PollOrder.h"
#include "catalog/SetRequest.h"
#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "service/poll/UnitCycle.h"
#include "comm/ReturnCodes.h"
#include "host/DeviceManager.h"
#include "service/Log.h"
#include "service/RenderedUnit.h"
#include "comm/ReadReport.h"
#include "varnex/varnex.h"

namespace varnex::service {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The keys of lines opened by what they are: above every COM number, one of
// its own for each poller of the process.
std::atomic<int> g_nextLineKey{256};

// A line without a spec is keyed by its port number, the same for each poller of that port. One
// with a spec takes a fresh number, so a poller made anew does not meet the key of the one before
// it.
int KeyOf(const LineConfig& line) { return line.Spec().empty() ? line.portNumber : g_nextLineKey.fetch_add(1); }

}  // namespace

Poller::Poller(const LineConfig& line, UnitStore& store) : m_line(line), m_store(store), m_key(KeyOf(line)) {}

// The strings are handed on as bare pointers, so `signal` and `value` must outlive the driver
// call.
DriverArgs Poller::Args(int address, const std::string& signal, char* value) const {
    return DriverArgs{m_line.hostDir.c_str(), m_line.table.c_str(), m_key, address, signal.c_str(), value, {}};
}

// The thread works on this object's members, so it has to end before they are destroyed. Both
// calls may follow an earlier explicit stop.
Poller::~Poller() {
    RequestStop();
    Join();
}

bool Poller::Start(std::string* why) {
    // A line's thread needs little stack: a collector of a thousand lines
    // reserves a thousand of them.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        *why = "cannot start the poller of line " + m_line.name;
        return false;
    }
    pthread_attr_setstacksize(&attributes, kStackBytes);
    // The thread keeps a bare `this`, so the poller must stay at its address until Join returns.
    const int error = pthread_create(
        &m_thread, &attributes,
        [](void* poller) -> void* {
            static_cast<Poller*>(poller)->Run();
            return nullptr;
        },
        this);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        *why = "cannot start the poller of line " + m_line.name + ": " + std::strerror(error) +
               " (too many threads for the process? see LimitNPROC= and TasksMax= under systemd)";
        return false;
    }
    // Set only once the thread exists: Join must not touch m_thread before that.
    m_started = true;
    return true;
}

// Does not wait for the thread. The flag is set under the mutex so that Run cannot test it, miss
// the change and then sleep through the notify. The queue is emptied after the flag is up:
// SubmitSet refuses from then on, so no set stays behind without an answer.
void Poller::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    DropSets("line " + m_line.name + " stopped before the set ran");
}

void Poller::Join() {
    if (m_started && !m_joined) pthread_join(m_thread, nullptr);
    m_joined = true;
}

// True means queued, not done: `done` gets the outcome later, on the poller's thread when the set
// is taken up, or on the thread calling RequestStop when it is dropped. On false `done` is not
// called and `why` tells the reason. The table check runs before the lock is taken, so it does not
// hold up the poller.
bool Poller::SubmitSet(const SetRequest& request, SetDone done, std::string* why) {
    if (!m_line.sets) {
        *why = "sets are not enabled for line " + m_line.name;
        return false;
    }
    if (std::find(m_line.addresses.begin(), m_line.addresses.end(), request.address) == m_line.addresses.end()) {
        *why = "line " + m_line.name + " polls no unit at address " + std::to_string(request.address);
        return false;
    }
    const catalog::SetCheck check =
        catalog::CheckSetRequest(m_line.hostDir, m_line.table, request.signal, request.value, request.valueGiven);
    if (!check.Ok()) {
        *why = check.error;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) {
            *why = "line " + m_line.name + " is stopping";
            return false;
        }
        if (m_sets.size() >= kQueuedSetsMax) {
            *why = "line " + m_line.name + " has " + std::to_string(kQueuedSetsMax) +
                   " sets waiting already; try again once they ran";
            return false;
        }
        m_sets.push_back({request, std::move(done)});
    }
    for (const std::string& note : check.notes)
        LogInfo("line " + m_line.name + ": set " + request.signal + ": " + catalog::ShowBytes(note));
    m_wake.notify_all();
    return true;
}

// The queue is swapped out under the lock and the callbacks run without it, so one that calls
// SubmitSet on this line does not deadlock.
void Poller::DropSets(const std::string& why) {
    std::deque<PendingSet> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_sets);
    }
    if (dropped.empty()) return;
    SetResult result;
    result.why = why;
    for (PendingSet& set : dropped) set.done(result);
    LogInfo("line " + m_line.name + ": " + std::to_string(dropped.size()) + " queued set(s) dropped: " + why);
}

// Takes the oldest set and answers it through `done`. True means a set was taken, even one that
// had expired or found the port closed; false means that the queue was empty or the line is
// stopping.
bool Poller::RunOneSet(CDeviceManager& manager, bool open) {
    PendingSet set;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_sets.empty() || m_stop) return false;
        set = std::move(m_sets.front());
        m_sets.pop_front();
    }
    const SetRequest& request = set.request;
    SetResult result;
    // An `expires` of 0 sets no limit. The limit itself still counts as in time: with 100 the set
    // runs at 100 and is refused at 101.
    if (request.expires > 0 && UnixNow() > request.expires) {
        result.why = "its time ran out before it could run";
        set.done(result);
        return true;
    }
    // Stays true with the port closed as well; the verdict then says that nothing was sent.
    result.ran = true;
    const catalog::TypeFacts* facts = catalog::FindTypeFacts(m_line.table);
    if (!open) {
        result.verdict.kind = catalog::SetVerdict::kNothingSent;
        result.verdict.meaning = "the line's port is not open";
    } else {
        // The extra zeroed byte keeps the text terminated even when the value fills the rest of
        // the buffer.
        char buffer[VARNEX_VALUE_MAX + 1] = {};
        std::memcpy(buffer, request.value.data(), std::min(request.value.size(), sizeof buffer - 1));
        SetReport report;
        DriverArgs args = Args(request.address, request.signal, buffer);
        args.setReport = &report;
        manager.Set(args);  // answers 0 whatever happened: the report tells
        const std::vector<catalog::LineExchange> exchanges = catalog::ReportedExchanges(report);
        // A table without facts is judged as one whose sets do send.
        result.verdict = catalog::JudgeSetReply(m_line.table, facts == nullptr || facts->setSends, exchanges);
        result.exchanged = report.exchanged;
        result.exchangeCode = report.exchangeCode;
        if (!exchanges.empty()) {
            result.sent = exchanges.back().sent;
            result.received = exchanges.back().received;
        }
    }
    if (result.verdict.kind == catalog::SetVerdict::kAccepted && m_schedule) {
        // What the set changed is read back in the unit's next cycle.
        const auto at = std::find(m_line.addresses.begin(), m_line.addresses.end(), request.address);
        // The schedule knows units by their position in the line's addresses, not by address: with
        // addresses 3, 5 and 9, address 5 is unit 1.
        if (at != m_line.addresses.end()) m_schedule->DueAll(static_cast<size_t>(at - m_line.addresses.begin()));
    }
    LogInfo("line " + m_line.name + ": set " + request.signal + " of address " + std::to_string(request.address) +
            (request.valueGiven ? " to \"" + catalog::ShowBytes(request.value) + "\"" : std::string()) +
            (request.id.empty() ? std::string() : " (request " + catalog::ShowBytes(request.id) + ")") + ": " +
            catalog::SetVerdictWord(result.verdict.kind) + " (" + result.verdict.meaning + ")");
    set.done(result);
    return true;
}

// Does one unit's share of a cycle: picks the signals due, reads them, updates schedule and
// back-off, then hands all readings to the store in one call. Single exchanges are recorded as
// they happen. A unit still waiting out its back-off is skipped and adds nothing to the tally.
void Poller::PollUnit(CDeviceManager& manager, size_t unit, Clock::time_point horizon, CycleTally* tally) {
    const int address = m_line.addresses[unit];
    Backoff& backoff = m_backoff[address];
    if (backoff.wait > 0) {
        --backoff.wait;
        return;
    }
    const std::shared_ptr<const std::vector<catalog::SignalInfo>>& all = m_order;
    if (!all || !m_schedule) return;
    // A unit offline (never read, or silent since) reads every group as it comes back.
    if (!m_store.Online({m_line.name, address})) m_schedule->DueAll(unit);
    // The signals of the groups due this cycle, and the group of each.
    std::vector<size_t> due;  // indexes into the order
    std::vector<int> dueGroup;
    const std::vector<size_t>* only = nullptr;
    const std::vector<int>* groupOf = &m_groupOf;
    // `due` and `dueGroup` run side by side, one entry for each read. With groups 0, 0, 1, -1 and
    // group 1 not due, they hold 0, 1, 3 and 0, 0, -1. A signal without a group (-1) is read every
    // cycle. When no group is slow, `only` stays null and the whole order is read.
    if (m_schedule->AnySlow()) {
        due.reserve(all->size());
        dueGroup.reserve(all->size());
        for (size_t i = 0; i < all->size(); ++i) {
            const int g = m_groupOf[i];
            if (g >= 0 && !m_schedule->Due(unit, static_cast<size_t>(g), horizon)) continue;
            due.push_back(i);
            dueGroup.push_back(g);
        }
        only = &due;
        groupOf = &dueGroup;
    }
    const size_t reads = only != nullptr ? only->size() : all->size();
    const size_t groups = m_schedule->Groups();
    std::vector<int> groupGood(groups, 0), groupFailed(groups, 0);
    // Counts slow groups too, unlike exchanges.good: a good slow read ends the back-off although
    // it does not keep the unit online.
    int anyGood = 0;
    struct Taken {
        Reading read;
        Clock::time_point answeredAt;
    };
    std::vector<Taken> taken;
    taken.reserve(reads);
    UnitStore::Exchanges exchanges;
    Clock::time_point readEnd;
    auto read = [&](const std::string& signal, std::string* value, ReadReport* report) {
        char buffer[VARNEX_VALUE_MAX + 1] = {};
        const int group = (*groupOf)[taken.size()];  // this read's: each earlier one is taken
        const bool slow = group >= 0 && m_schedule->Slow(static_cast<size_t>(group));
        const Clock::time_point begin = Clock::now();
        DriverArgs args = Args(address, signal, buffer);
        args.report = report;
        const int code = manager.Read(args);
        readEnd = Clock::now();
        // A read that caused no exchange on the line changes none of these counts.
        if (report->exchanged) {
            const double seconds = std::chrono::duration<double>(readEnd - begin).count();
            m_store.RecordExchange(m_line.name, report->exchangeCode, seconds, slow);
            if (report->exchangeCode == 0) {
                ++anyGood;
                if (group >= 0) ++groupGood[static_cast<size_t>(group)];
                // The unit is online by its fast exchanges: a slow read keeps nothing alive.
                if (!slow) {
                    if (exchanges.good++ == 0) exchanges.firstGoodAt = readEnd;
                    exchanges.lastGoodAt = readEnd;
                }
            } else {
                if (group >= 0) ++groupFailed[static_cast<size_t>(group)];
                ++exchanges.failed;
                exchanges.lastFailure = report->exchangeCode;
                exchanges.failedSeconds += seconds;
            }
        }
        // Ends the text even if the driver filled the buffer to its last byte.
        buffer[VARNEX_VALUE_MAX] = '\0';
        *value = buffer;
        return code;
    };
    auto take = [&](const catalog::CycleRead& result) {
        Taken t;
        t.read = result.reading;
        if (t.read.code == 0) {
            t.read.timed = result.report.served && result.report.answerTimed;
            // Stores the moment of the answer and not its age, because the age keeps growing while
            // the rest of the unit is read.
            t.answeredAt = readEnd - std::chrono::milliseconds(result.report.answerAgeMs);
        }
        taken.push_back(std::move(t));
    };
    catalog::ReadUnitCycle(*all, read, take, [this] { return StopAsked(); }, only);
    // A stop that comes after the last read makes no difference: the cycle is whole and goes on to
    // be recorded.
    if (StopAsked() && taken.size() < reads) return;  // a cut cycle is not recorded
    tally->good += exchanges.good;
    tally->failed += exchanges.failed;
    if (exchanges.failed > 0) tally->lastFailure = exchanges.lastFailure;
    const bool answered = anyGood > 0;
    const Clock::time_point now = Clock::now();
    // A slow group answered well is next due a slow period on; one that failed, next cycle.
    for (size_t g = 0; g < groups; ++g)
        if (groupGood[g] > 0 && groupFailed[g] == 0) m_schedule->Read(unit, g, horizon);
    // Through the change log, as the unit's availability: a unit that
    // answers every other cycle must not write two lines a cycle.
    const std::string key = "address " + std::to_string(address);
    const auto who = [&] { return "line " + m_line.name + ": address " + std::to_string(address); };
    if (answered) {
        if (backoff.failures > 0) m_changes.Note(key, true, who() + " answers again", now);
        backoff = Backoff{};
    } else {
        ++backoff.failures;
        // Failed cycles in a row give waits of 1, 2, 4 ... cycles up to the line's maximum: with a
        // maximum of 8, the fourth and all later ones wait 8. The limit of 20 keeps the shift
        // within an int.
        const int shift = std::min(backoff.failures - 1, 20);
        backoff.wait = std::min(1 << shift, m_line.maxBackoff);
        if (backoff.failures == 1)
            m_changes.Note(key, false,
                           who() + " gives no good answer (" +
                               ReturnCodeText(exchanges.failed > 0 ? exchanges.lastFailure : kNothingReceived) +
                               "); asked again after 1, 2, 4 ... cycles (at most " +
                               std::to_string(m_line.maxBackoff) + ")",
                           now);
    }
    std::vector<Reading> cycle;
    cycle.reserve(taken.size());
    for (Taken& t : taken) {
        // An answer 300 ms old when its read ended, with 200 ms of further reads after it, is
        // recorded with an age of 500 ms.
        if (t.read.code == 0 && t.read.timed)
            t.read.ageMs = static_cast<uint64_t>(
                std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now - t.answeredAt).count()));
        cycle.push_back(std::move(t.read));
    }
    m_store.RecordCycle({m_line.name, address}, cycle, exchanges, now);
}

// Goes by the store's view of the units and not by this cycle's reads, so units skipped in their
// back-off are looked at too. Run refreshes the store first, so that the view is current.
void Poller::LogAvailability(Clock::time_point now) {
    for (const std::shared_ptr<const RenderedUnit>& view : m_store.LineViews(m_line.name)) {
        if (view == nullptr) continue;
        const UnitSnapshot& unit = view->unit;
        // A unit that has neither answered nor failed yet has no state to tell, and so is not
        // called offline before its first poll.
        const bool noted = unit.online || unit.everGood || unit.lastFailure != 0;
        const std::string key = "unit " + std::to_string(unit.address);
        if (!noted || m_changes.Holds(key, unit.online)) continue;  // nothing to say, or said already
        const std::string who = "line " + m_line.name + ": unit " + unit.upsName + " (address " +
                                std::to_string(unit.address) + ")";
        if (unit.online) {
            m_changes.Note(key, true, who + " is online", now);
        } else {
            const std::string reason = unit.lastFailure != 0 ? ReturnCodeText(unit.lastFailure)
                                                             : "no good exchange within its max-age";
            m_changes.Note(key, false, who + " is offline: " + reason, now);
        }
    }
}

// Tells whether the line as a whole answers: one good exchange of any unit is enough, however many
// others failed. A cycle without exchanges, as with the port closed or all units in back-off,
// proves nothing and leaves the last state standing.
void Poller::LogLine(const CycleTally& tally, Clock::time_point now) {
    if (tally.good == 0 && tally.failed == 0) return;
    const bool good = tally.good > 0;
    if (m_changes.Holds("line", good)) return;  // said already
    if (good)
        m_changes.Note("line", true, "line " + m_line.name + " answers again", now);
    else
        m_changes.Note("line", false,
                       "line " + m_line.name + ": no unit answers; every exchange failed (" +
                           ReturnCodeText(tally.lastFailure) + ")",
                       now);
}

// The body of the thread. The signal order, groups, schedule, back-off and change log are used by
// this method and those it calls, without a lock; only the set queue and the stop flag need
// m_mutex.
void Poller::Run() {
    m_order = m_store.Signals(m_line.name);
    const catalog::TypeFacts* facts = catalog::FindTypeFacts(m_line.table);
    std::vector<catalog::GroupClass> classes;
    m_groupOf.clear();
    if (m_order && facts != nullptr) {
        classes = catalog::GroupClasses(*facts, *m_order);
        // Less one, group 1 becomes index 0, and a group of 0 becomes -1, which PollUnit takes as
        // no group.
        for (const catalog::SignalInfo& s : *m_order) m_groupOf.push_back(catalog::PlaceOf(*facts, *m_order, s).group - 1);
    } else if (m_order) {
        // Without facts no signal has a group, so PollUnit reads each of them every cycle.
        m_groupOf.assign(m_order->size(), -1);
    }
    m_schedule = std::make_unique<PollSchedule>(m_line.addresses.size(), classes,
                                                std::chrono::milliseconds(m_line.everyMs),
                                                std::chrono::milliseconds(m_line.slowEveryMs), Clock::now());
    CDeviceManager manager;
    bool open = false;
    bool openFailureLogged = false;
    const InitArgs init = InitArgsFor(m_line.hostDir.c_str(), m_line.table.c_str(), m_key, m_line.settings,
                                      m_line.Spec().empty() ? nullptr : m_line.Spec().c_str());
    Clock::time_point next = Clock::now();
    const auto period = std::chrono::milliseconds(m_line.everyMs);
    Clock::duration lastCycle{};
    while (!StopAsked()) {
        const Clock::time_point cycleStart = Clock::now();
        // The next cycle begins a period on, or when this one ends if it runs longer (as the last did).
        const Clock::time_point horizon = cycleStart + std::max<Clock::duration>(period, lastCycle);
        // A closed port is tried once a cycle. openFailureLogged keeps a row of failed tries to
        // one message, and has the opening logged only after such a failure.
        if (!open) {
            open = manager.Init(init) == 1;
            m_store.SetLineOpen(m_line.name, open);
            if (open && openFailureLogged) LogInfo("line " + m_line.name + ": port " + m_line.port + " is open");
            if (!open && !openFailureLogged)
                LogError("line " + m_line.name + ": port " + m_line.port +
                         " will not open (missing, held by another program, or the settings refused); tried again every period");
            openFailureLogged = !open;
        }
        CycleTally tally;
        if (open) {
            for (size_t unit = 0; unit < m_line.addresses.size(); ++unit) {
                if (StopAsked()) break;
                // One set for each unit lets sets in quickly without holding up the polling: with
                // 8 units and 20 sets queued, 8 run among the reads and the others wait for the
                // idle time or the next cycle.
                RunOneSet(manager, open);
                PollUnit(manager, unit, horizon, &tally);
            }
        }
        // A cycle cut short is not reported, since its partial tally could make the line look
        // silent.
        if (StopAsked()) break;
        const Clock::time_point now = Clock::now();
        m_store.Refresh(m_line.name, now);
        LogLine(tally, now);
        LogAvailability(now);
        m_changes.Flush(now);
        m_store.RecordLineCycle(m_line.name, SecondsSince(cycleStart));
        lastCycle = Clock::now() - cycleStart;
        // Counting from the planned start and not from the end keeps the cycles from drifting.
        // With a period of 1000 ms, a cycle from 0 to 300 is followed by one at 1000; one from 0
        // to 2500 is followed at once, and the starts it missed are not made up.
        next += period;
        if (next < Clock::now()) next = Clock::now();
        std::unique_lock<std::mutex> lock(m_mutex);
        // Every wake tests the flag, the clock and the queue again, so a spurious one does no
        // harm. The lock is let go around RunOneSet, which takes the same mutex itself. With the
        // port closed, sets are taken up here and answered as not sent.
        while (!m_stop && Clock::now() < next) {
            if (!m_sets.empty()) {
                lock.unlock();
                RunOneSet(manager, open);
                lock.lock();
                continue;
            }
            m_wake.wait_until(lock, next);
        }
    }
    // Undoes a successful Init, with the same host folder, table and key.
    if (open) manager.UnInit(m_line.hostDir.c_str(), m_line.table.c_str(), m_key);
    m_store.SetLineOpen(m_line.name, false);
    // Comes after the last use of the store, but the thread still has its locals to destroy, so
    // Join is needed all the same.
    m_exited = true;
}

}  // namespace varnex::service
