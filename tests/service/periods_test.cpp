// Per-group poll periods: the class of each answer group from the kinds of
// its signals, the schedule of the slow groups, their readings' max-age in
// the store, and a line's poller against simulated units whose requests are
// counted per answer group.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/poll/GroupClass.h"
#include "service/poll/PollOrder.h"
#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "service/poll/PollSchedule.h"
#include "service/Poller.h"
#include "service/UnitStore.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "support/TempDir.h"

using namespace varnex::service;
using varnex::catalog::GroupClass;
using varnex::catalog::SignalInfo;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// "fsf..": the class of each group.
std::string ClassText(const std::vector<GroupClass>& classes) {
    std::string text;
    for (GroupClass c : classes) text += c == GroupClass::kSlow ? 's' : 'f';
    return text;
}

SignalInfo Signal(int number, const std::string& reading, const std::string& kind) {
    SignalInfo s;
    s.signal = "cmd-" + std::to_string(number);
    s.reading = reading;
    s.kind = kind;
    return s;
}

}  // namespace

TEST(PollPeriods, TheShippedTablesGroupsAreSlowOnlyWhenAllTheirReadingsChangeRarely) {
    const std::string host = VARNEX_SOURCE_DIR;
    struct Case {
        std::string table;
        std::string classes;
    } cases[] = {
        {"upsnxr.ini", "ffffsff"},      // ratings and settings; the identity group also counts hours
        {"kehua.ini", "fsfsf"},         // ratings, and the model and firmware
        {"Paradigmups.ini", "ffffff"},  // its ratings share their answer with measurements
        {"ul33.ini", "fffffffffs"},
        {"dme3000.ini", "ffsff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const varnex::catalog::TypeFacts* facts = varnex::catalog::FindTypeFacts(c.table);
        ASSERT_NE(facts, nullptr);
        EXPECT_EQ(ClassText(varnex::catalog::GroupClasses(*facts, varnex::catalog::TableSignals(host, c.table))),
                  c.classes);
    }
}

TEST(PollPeriods, AGroupsNamedReadingsDecideItsClassElseTheKindsItsSignalsGive) {
    // kehua's groups: 1-13, 14-19, 20-31, 32-33, 34-42.
    const varnex::catalog::TypeFacts* facts = varnex::catalog::FindTypeFacts("kehua.ini");
    ASSERT_NE(facts, nullptr);
    const SignalInfo fast1 = Signal(1, "input.voltage", "measurement");
    struct Case {
        std::string what;
        std::vector<SignalInfo> signals;
        std::string classes;
    } cases[] = {
        {"ratings, a setting and an identity", {fast1, Signal(14, "a", "rating"), Signal(15, "b", "setting"),
                                                Signal(20, "c", "identity")}, "fssff"},
        {"one measurement among ratings", {fast1, Signal(14, "a", "rating"), Signal(15, "b", "measurement")}, "fffff"},
        {"a repeated value without a kind beside a rating", {fast1, Signal(14, "a", "rating"), Signal(15, "-", "")},
         "fsfff"},
        {"a repeated value's kind does not outvote the named", {fast1, Signal(14, "a", "rating"),
                                                                Signal(15, "-", "measurement")}, "fsfff"},
        {"no named reading: the kinds given", {fast1, Signal(14, "-", "setting"), Signal(20, "", "rating"),
                                               Signal(21, "-", "state")}, "fsfff"},
        {"no named reading and no kind", {fast1, Signal(14, "-", ""), Signal(15, "", "")}, "fffff"},
        {"a named reading without a kind", {fast1, Signal(14, "a", "")}, "fffff"},
        {"no fast group: every group is read every cycle", {Signal(1, "a", "rating"), Signal(14, "b", "identity")},
         "fffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClassText(varnex::catalog::GroupClasses(*facts, c.signals)), c.classes);
    }
    const std::vector<GroupClass> bySignal =
        varnex::catalog::SignalClasses(*facts, {fast1, Signal(14, "a", "rating"), Signal(99, "x", "rating")});
    EXPECT_EQ(ClassText(bySignal), "fsf") << "a signal of no group is fast";
}

// Cycles a second apart on a line of two units, groups fast, slow, fast, a
// slow period of 10 s: each slow group read in the first cycle, then once a
// period, in the cycle its time falls in, the two units' reads apart.
TEST(PollPeriods, ASlowGroupIsDueOncePerPeriodAndTheLinesSlowGroupsAreSpread) {
    const Clock::time_point t0{seconds(1000)};
    PollSchedule schedule(2, {GroupClass::kFast, GroupClass::kSlow, GroupClass::kFast}, seconds(1), seconds(10), t0);
    ASSERT_TRUE(schedule.AnySlow());
    std::map<size_t, std::vector<int>> reads;  // by unit: the cycles that read its slow group
    for (int cycle = 0; cycle < 60; ++cycle) {
        // A cycle starting a little late at times: the next one is expected a second on.
        const Clock::time_point horizon = t0 + seconds(cycle) + milliseconds(cycle % 3 * 40) + seconds(1);
        for (size_t unit = 0; unit < 2; ++unit) {
            EXPECT_TRUE(schedule.Due(unit, 0, horizon));
            EXPECT_TRUE(schedule.Due(unit, 2, horizon));
            if (!schedule.Due(unit, 1, horizon)) continue;
            reads[unit].push_back(cycle);
            schedule.Read(unit, 1, horizon);
        }
    }
    // Unit 0's times: 0 s, 10 s ...; unit 1's: 5 s, 15 s ...; each read by the
    // cycle whose span holds it (the one from 19.04 s to 20.04 s holds 20 s).
    EXPECT_EQ(reads[0], (std::vector<int>{0, 10, 19, 29, 40, 49, 59}));
    EXPECT_EQ(reads[1], (std::vector<int>{0, 4, 14, 25, 34, 44, 55}));
}

TEST(PollPeriods, AFailedSlowReadIsDueNextCycleAndAUnitThatComesBackReadsEveryGroup) {
    const Clock::time_point t0{seconds(1000)};
    // The two slow groups sit 0 s and 30 s into each minute; cycles a second long.
    PollSchedule schedule(1, {GroupClass::kSlow, GroupClass::kFast, GroupClass::kSlow}, seconds(1), seconds(60), t0);
    auto horizon = [&](int s) { return t0 + seconds(s + 1); };
    EXPECT_TRUE(schedule.Due(0, 0, horizon(0)));
    EXPECT_TRUE(schedule.Due(0, 2, horizon(0)));
    schedule.Read(0, 0, horizon(0));
    schedule.Read(0, 2, horizon(0));
    EXPECT_FALSE(schedule.Due(0, 0, horizon(7)));
    EXPECT_FALSE(schedule.Due(0, 2, horizon(7)));
    EXPECT_FALSE(schedule.Due(0, 2, horizon(29)));
    EXPECT_TRUE(schedule.Due(0, 2, horizon(30))) << "the cycle from 30 s to 31 s holds its time";
    schedule.DueAll(0);
    EXPECT_TRUE(schedule.Due(0, 0, horizon(7)));
    EXPECT_TRUE(schedule.Due(0, 2, horizon(7)));
    schedule.Read(0, 0, horizon(7));
    EXPECT_FALSE(schedule.Due(0, 0, horizon(8)));
    EXPECT_TRUE(schedule.Due(0, 2, horizon(8))) << "not read well: due again";
    EXPECT_FALSE(schedule.Due(0, 0, horizon(59)));
    EXPECT_TRUE(schedule.Due(0, 0, horizon(60))) << "back on its grid after the extra read";
}

TEST(PollPeriods, ASlowPeriodNoLongerThanTheFastOneReadsEveryGroupEveryCycle) {
    const Clock::time_point t0{seconds(1000)};
    PollSchedule schedule(3, {GroupClass::kSlow, GroupClass::kFast}, seconds(5), seconds(5), t0);
    EXPECT_FALSE(schedule.AnySlow());
    for (int cycle = 0; cycle < 4; ++cycle) {
        EXPECT_TRUE(schedule.Due(1, 0, t0 + seconds(5 * cycle + 5)));
        schedule.Read(1, 0, t0 + seconds(5 * cycle + 5));
    }
}

// A slow group's reading keeps for its own period past the fast max-age,
// and goes with the unit once it is offline.
TEST(PollPeriods, ASlowReadingKeepsForItsPeriodAndAFastOneForItsMaxAge) {
    LineConfig line;
    line.name = "ups";
    line.table = "upsnxr.ini";
    line.hostDir = VARNEX_SOURCE_DIR;
    line.addresses = {1};
    line.everyMs = 1000;
    line.maxAgeMs = 3000;
    line.slowEveryMs = 60000;
    ASSERT_EQ(line.SlowMaxAgeMs(), 62000);
    UnitStore store;
    store.AddLine(line);
    using Read = Reading;
    const Clock::time_point t0 = Clock::now();
    const UnitStore::Exchanges answered{2, 0, 0, 0, t0, t0};
    // cmd-1 is an input voltage (fast), cmd-152 a battery limit (slow).
    store.RecordCycle({"ups", 1}, {Read{"cmd-1", 0, "219.5"}, Read{"cmd-152", 0, "396.0"}}, answered, t0);
    for (int s = 1; s <= 30; ++s) {
        const Clock::time_point t = t0 + seconds(s);
        store.RecordCycle({"ups", 1}, {Read{"cmd-1", 0, "219.5"}}, UnitStore::Exchanges{1, 0, 0, 0, t, t}, t);
    }
    UnitSnapshot snap;
    store.Refresh("ups", t0 + seconds(31));
    ASSERT_TRUE(store.Snapshot({"ups", 1}, &snap));
    EXPECT_TRUE(snap.online);
    EXPECT_EQ(snap.slowMaxAgeMs, 62000);
    EXPECT_TRUE(snap.readings["cmd-152"].good) << "30 s old, within its own period";
    EXPECT_EQ(snap.readings["cmd-152"].value, "396.0");

    // The slow group is read again; the fast one is no longer answered.
    const Clock::time_point t1 = t0 + seconds(32);
    store.RecordCycle({"ups", 1}, {Read{"cmd-152", 0, "396.0"}}, UnitStore::Exchanges{}, t1);
    store.Refresh("ups", t1 + milliseconds(3500));
    ASSERT_TRUE(store.Snapshot({"ups", 1}, &snap));
    EXPECT_FALSE(snap.readings["cmd-1"].good) << "a slow read keeps no fast reading alive";
    EXPECT_FALSE(snap.online) << "online by its fast exchanges";
    EXPECT_FALSE(snap.readings["cmd-152"].good) << "an offline unit's readings all go";
}

TEST(PollPeriods, ASlowReadingGoesStalePastItsOwnMaxAge) {
    LineConfig line;
    line.name = "ups";
    line.table = "upsnxr.ini";
    line.hostDir = VARNEX_SOURCE_DIR;
    line.addresses = {1};
    line.everyMs = 1000;
    line.maxAgeMs = 3000;
    line.slowEveryMs = 10000;
    UnitStore store;
    store.AddLine(line);
    using Read = Reading;
    const Clock::time_point t0 = Clock::now();
    store.RecordCycle({"ups", 1}, {Read{"cmd-1", 0, "219.5"}, Read{"cmd-152", 0, "396.0"}},
                      UnitStore::Exchanges{1, 0, 0, 0, t0, t0}, t0);
    for (int s = 1; s <= 13; ++s) {
        const Clock::time_point t = t0 + seconds(s);
        store.RecordCycle({"ups", 1}, {Read{"cmd-1", 0, "219.5"}}, UnitStore::Exchanges{1, 0, 0, 0, t, t}, t);
    }
    UnitSnapshot snap;
    ASSERT_TRUE(store.Snapshot({"ups", 1}, &snap));
    EXPECT_TRUE(snap.online);
    EXPECT_TRUE(snap.readings["cmd-1"].good);
    EXPECT_FALSE(snap.readings["cmd-152"].good) << "13 s old, past its 12 s";
    EXPECT_EQ(snap.readings["cmd-152"].code, kNoCurrentAnswer);
}

namespace {

// Simulated upsnxr units on a pseudo-terminal, their requests counted per
// unit and answer group (a request's CID2 is its group's poll command), in
// the order they came.
class CountedLine {
public:
    struct Request {
        int address = 0;
        int group = 0;  // from 1; 0: none known
        bool answered = false;
    };

    CountedLine(const std::string& folder, int port) : m_model(varnex::sim::CreateModel("upsnxr.ini")) {
        const varnex::catalog::TypeFacts* facts = varnex::catalog::FindTypeFacts("upsnxr.ini");
        const std::vector<SignalInfo> signals = varnex::catalog::TableSignals(VARNEX_SOURCE_DIR, "upsnxr.ini");
        for (size_t g = 0; facts != nullptr && g < facts->groups.size(); ++g)
            for (int poll : facts->groups[g].polls)
                for (const SignalInfo& s : signals)
                    if (varnex::catalog::SignalNumberOf(s.signal) == poll) m_groupOf[s.sendCmd] = static_cast<int>(g) + 1;
        m_server = std::make_unique<varnex::sim::PtyServer>(*m_model, folder, port);
        m_server->SetObserver([this](const std::string& request, const std::string& answer) {
            // "~" VER ADR CID1 CID2 ...: the address and the command in hex digits.
            if (request.size() < 9) return;
            Request r;
            r.address = std::stoi(request.substr(3, 2), nullptr, 16);
            auto g = m_groupOf.find(request.substr(7, 2));
            r.group = g == m_groupOf.end() ? 0 : g->second;
            r.answered = !answer.empty();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(r);
            m_changed.notify_all();
        });
    }
    bool Start() { return m_server->Start(); }
    varnex::sim::DeviceModel& Model() { return *m_model; }

    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    int Count(int address, int group) {
        int n = 0;
        for (const Request& r : Requests()) n += r.address == address && r.group == group;
        return n;
    }
    // Waits (a minute at most) until `done` holds of the requests so far.
    bool WaitFor(const std::function<bool(const std::vector<Request>&)>& done) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return done(m_requests); });
    }

private:
    std::unique_ptr<varnex::sim::DeviceModel> m_model;
    std::unique_ptr<varnex::sim::PtyServer> m_server;
    std::map<std::string, int> m_groupOf;  // CID2 -> group
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Request> m_requests;
};

int CountOf(const std::vector<CountedLine::Request>& requests, int address, int group) {
    int n = 0;
    for (const CountedLine::Request& r : requests) n += r.address == address && r.group == group;
    return n;
}

LineConfig CountedLineConfig(int port, std::vector<int> addresses, int everyMs, int slowEveryMs, int maxAgeMs) {
    LineConfig line;
    line.name = "ups";
    line.port = std::to_string(port);
    line.portNumber = port;
    line.table = "upsnxr.ini";
    line.addresses = std::move(addresses);
    line.everyMs = everyMs;
    line.maxAgeMs = maxAgeMs;
    line.slowEveryMs = slowEveryMs;
    line.hostDir = VARNEX_SOURCE_DIR;
    return line;
}

constexpr int kSlowGroup = 5;  // upsnxr's ratings and settings

}  // namespace

// Two units every 100 ms, the slow period scaled down to 1.5 s: every fast
// group is asked each cycle, the slow one of each unit once a period.
TEST(PollPeriods, ThePollerAsksAFastGroupEachCycleAndASlowOneOncePerPeriod) {
    varnex::test::TempDir dir;
    setenv("VARNEX_COM_DIR", dir.path().c_str(), 1);
    CountedLine sim(dir.path(), 61);
    ASSERT_TRUE(sim.Start());
    const int slowMs = 1500;
    const LineConfig line = CountedLineConfig(61, {1, 2}, 100, slowMs, 60000);
    UnitStore store;
    store.AddLine(line);
    Clock::time_point first{}, last{};
    {
        Poller poller(line, store);
        first = Clock::now();
        std::string why;
        ASSERT_TRUE(poller.Start(&why)) << why;
        EXPECT_TRUE(sim.WaitFor([](const std::vector<CountedLine::Request>& r) {
            return CountOf(r, 1, kSlowGroup) >= 4 && CountOf(r, 2, kSlowGroup) >= 4;
        }));
        poller.RequestStop();
        poller.Join();
        last = Clock::now();
    }
    const double periods = std::chrono::duration<double>(last - first).count() * 1000.0 / slowMs;
    for (int address : {1, 2}) {
        SCOPED_TRACE("address " + std::to_string(address));
        UnitSnapshot snap;
        ASSERT_TRUE(store.Snapshot({"ups", address}, &snap));
        ASSERT_GT(snap.cycles, 0u);
        for (int group = 1; group <= 7; ++group) {
            if (group == kSlowGroup) continue;
            // A cycle cut by the stop asks and is not recorded.
            const int asked = sim.Count(address, group);
            EXPECT_GE(asked, static_cast<int>(snap.cycles)) << "group " << group;
            EXPECT_LE(asked, static_cast<int>(snap.cycles) + 1) << "group " << group;
        }
        // Once in the first cycle, then at most once in each period begun.
        EXPECT_LE(sim.Count(address, kSlowGroup), static_cast<int>(periods) + 2) << periods << " periods";
        EXPECT_TRUE(snap.readings["cmd-152"].good);
    }
    unsetenv("VARNEX_COM_DIR");
}

// A slow period of an hour: the slow group is asked in the first cycle, and
// again in the cycle the unit comes back in after it went offline.
TEST(PollPeriods, AUnitThatComesBackIsAskedItsSlowGroupsInThatCycle) {
    varnex::test::TempDir dir;
    setenv("VARNEX_COM_DIR", dir.path().c_str(), 1);
    CountedLine sim(dir.path(), 62);
    ASSERT_TRUE(sim.Start());
    const LineConfig line = CountedLineConfig(62, {1}, 100, 3600000, 2000);
    UnitStore store;
    store.AddLine(line);
    Poller poller(line, store);
    std::string why;
    ASSERT_TRUE(poller.Start(&why)) << why;
    auto cyclesAfter = [](size_t from, int cycles) {
        return [from, cycles](const std::vector<CountedLine::Request>& r) {
            int n = 0;
            for (size_t i = from; i < r.size(); ++i) n += r[i].group == 1 && r[i].answered;
            return n >= cycles;
        };
    };
    ASSERT_TRUE(sim.WaitFor(cyclesAfter(0, 6)));
    EXPECT_EQ(sim.Count(1, kSlowGroup), 1);
    EXPECT_GE(sim.Count(1, 1), 6);

    varnex::sim::Faults silent;
    silent.silent = true;
    sim.Model().SetFaults(silent);
    const auto deadline = Clock::now() + seconds(60);
    while (store.Online({"ups", 1}) && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
    ASSERT_FALSE(store.Online({"ups", 1}));
    const size_t silentUntil = sim.Requests().size();
    sim.Model().ClearFaults();
    ASSERT_TRUE(sim.WaitFor(cyclesAfter(silentUntil, 3)));
    poller.RequestStop();
    poller.Join();

    const std::vector<CountedLine::Request> requests = sim.Requests();
    EXPECT_EQ(CountOf(requests, 1, kSlowGroup), 2);
    // The slow group lies between the first answered cycle's group 1 and the next one.
    size_t back = silentUntil;
    while (back < requests.size() && !(requests[back].group == 1 && requests[back].answered)) ++back;
    ASSERT_LT(back, requests.size());
    bool slowInCycle = false;
    for (size_t i = back + 1; i < requests.size() && requests[i].group != 1; ++i)
        slowInCycle = slowInCycle || requests[i].group == kSlowGroup;
    EXPECT_TRUE(slowInCycle);
    unsetenv("VARNEX_COM_DIR");
}
