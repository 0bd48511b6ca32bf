// Threads against every device type that has a driver, a simulator and a
// shipped table: many threads reading one instance get values or the busy
// code and never a value made of two answers; many instances read and set at
// once; Init and UnInit racing reads of the same (port, name) key.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/ReturnCodes.h"
#include "comm/SignalGroups.h"
#include "host/InstanceTable.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "support/DriverUnit.h"
#include "support/FakePort.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TypesUnderTest.h"

using namespace varnex;
using varnex::test::BufferKept;
using varnex::test::DriverUnit;
using varnex::test::Outcome;
using varnex::test::Shown;
using varnex::test::TypeUnderTest;

namespace {

// A driver whose port guard gives another code than the common one.
struct BusyCode {
    const char* type;
    int code;
};
const BusyCode kBusyCodes[] = {{"upsuh11.ini", 50322}};

int BusyCodeOf(const std::string& type) {
    for (const BusyCode& b : kBusyCodes)
        if (type == b.type) return b.code;
    return kPortBusy;
}

// What a read that found no such field in the answer saw.
constexpr const char* kAbsent = "(no such field)";

// A signal of a group whose slot the answers of several commands share: a
// read may find another command's answer there, put by another thread's
// poll, and be refused (-1) rather than decode it.
bool MayFindAnotherCommandsAnswer(const TypeUnderTest& type, const std::string& signal, int rc) {
    const TypeLayout layout = DeviceTypes()[type.row].layout();
    if (rc != kNoInstance || layout.groups == nullptr) return false;
    const int row = GroupOfSignal(layout.groups, layout.groupCount, SignalNumber(signal.c_str()));
    if (row < 0) return false;
    // The slot is the row's answer group; any row stored there may ask with several commands.
    auto answerOf = [&](int r) { return layout.answerOf != nullptr ? layout.answerOf[r] : r; };
    for (int r = 0; r < layout.groupCount; ++r)
        if (answerOf(r) == answerOf(row) && AskedWithSeveral(layout.groups[r])) return true;
    return false;
}

// Signals read by the threads: every one that polls, and a few served from the cache.
struct SignalPlan {
    std::vector<std::string> polling;
    std::vector<std::string> cached;
    std::map<std::string, std::vector<std::string>> pollsOfRequest;  // request -> the signals that send it
    std::vector<std::string> Watched() const {
        std::vector<std::string> all = polling;
        all.insert(all.end(), cached.begin(), cached.end());
        return all;
    }
};

// Fills every group, then sorts the signals; `unit` is left filled.
SignalPlan PlanOf(DriverUnit& unit, const TypeUnderTest& type) {
    for (const std::string& s : type.signals) unit.Read(s);
    SignalPlan plan;
    std::vector<std::string> cached;
    for (const std::string& s : type.signals) {
        Outcome o = unit.Read(s);
        if (o.polled) {
            plan.polling.push_back(s);
            plan.pollsOfRequest[unit.port->Requests().back()].push_back(s);
        } else if (o.rc == 0) {
            cached.push_back(s);
        }
    }
    const size_t want = 16;
    for (size_t i = 0; i < cached.size() && plan.cached.size() < want; i += 1 + cached.size() / want)
        plan.cached.push_back(cached[i]);
    return plan;
}

}  // namespace

namespace varnex::test {
void PrintTo(const TypeUnderTest& t, std::ostream* os) { *os << t.name; }
}  // namespace varnex::test

namespace {

class Threads : public ::testing::TestWithParam<TypeUnderTest> {};

TEST_P(Threads, ManyReadersOfOneInstanceSeeValuesOrBusyNeverAMix) {
    test::LogCaptureScope logs;  // the drivers that log their failures log from every thread
    const TypeUnderTest& type = GetParam();
    const int busy = BusyCodeOf(type.name);
    DriverUnit a(type);
    SignalPlan plan = PlanOf(a, type);
    if (test::BehaviourOf(type.name).writes) {
        ASSERT_FALSE(plan.polling.empty());
    } else {
        EXPECT_TRUE(a.port->Requests().empty());
        ASSERT_FALSE(plan.cached.empty());
    }
    const size_t filled = a.port->Requests().size();
    a.port->hold = std::chrono::microseconds(300);
    const std::vector<std::string> watched = plan.Watched();

    struct Seen {
        std::string signal;
        std::string value;
    };
    std::mutex lock;
    std::vector<Seen> seen;
    std::atomic<int> busyCount{0}, refusedCount{0}, otherCodes{0}, overruns{0};
    std::vector<std::string> other;  // what each such read gave
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::vector<Seen> mine;
            for (int i = 0; i < 150; ++i) {
                const std::string& s = watched[static_cast<size_t>(t * 7 + i * 3) % watched.size()];
                Outcome o = a.Read(s);
                if (!BufferKept(o)) overruns.fetch_add(1);
                if (o.rc == 0) {
                    mine.push_back({s, Shown(o.bytes)});
                } else if (o.rc == kFieldAbsent) {
                    // A group's answer to another of its commands may not hold the field.
                    mine.push_back({s, kAbsent});
                } else if (o.rc == busy) {
                    busyCount.fetch_add(1);
                } else if (MayFindAnotherCommandsAnswer(type, s, o.rc)) {
                    refusedCount.fetch_add(1);
                } else {
                    otherCodes.fetch_add(1);
                    std::lock_guard<std::mutex> hold(lock);
                    other.push_back(s + " gave " + std::to_string(o.rc));
                }
            }
            std::lock_guard<std::mutex> hold(lock);
            seen.insert(seen.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& t : threads) t.join();
    std::string others;
    for (const std::string& o : other) others += o + "; ";
    EXPECT_EQ(0, otherCodes.load()) << "codes other than the busy code: " << others;
    EXPECT_EQ(0, overruns.load());
    RecordProperty("busy", busyCount.load());
    RecordProperty("refused", refusedCount.load());

    // Every value a read gave is one that a driver of the type decodes from
    // one of the answers given, taken one at a time.
    const DeviceType& row = DeviceTypes()[type.row];
    CDeviceBase* decoder = row.create(InitArgs{});
    auto* replay = new test::FakePort();
    decoder->AddPort(DriverUnit::kPort, replay);
    auto decode = [&](const std::string& s) {
        char value[test::kUnitBuffer];
        std::memset(value, test::kUnitPoison, sizeof value);
        int rc = row.read(decoder,
                          DriverArgs{a.host.c_str(), type.name.c_str(), DriverUnit::kPort, 1, s.c_str(), value, {}});
        return rc == kFieldAbsent ? std::string(kAbsent) : Shown(std::string(value, sizeof value));
    };
    std::map<std::string, std::set<std::string>> possible;
    const std::vector<std::string> sent = a.port->Requests();
    const std::vector<std::string> answers = a.port->Deliveries();
    if (!test::BehaviourOf(type.name).writes) {
        // No requests to tie the answers to signals: codes and bounds only.
        RecordProperty("mix", "not checked: the type writes no requests");
        delete decoder;
        return;
    }
    for (size_t i = 0; i < sent.size(); ++i) {
        auto polls = plan.pollsOfRequest.find(sent[i]);
        if (polls == plan.pollsOfRequest.end()) {
            // Requests that change from poll to poll: the answers cannot be replayed by signal.
            RecordProperty("mix", "not checked: a request no signal sent while filling");
            delete decoder;
            return;
        }
        for (const std::string& s : polls->second) {
            replay->answers.push_back(answers[i]);
            possible[s].insert(decode(s));
        }
        if (i + 1 >= filled)
            for (const std::string& s : plan.cached) possible[s].insert(decode(s));
    }
    delete decoder;
    int mixed = 0;
    for (const Seen& v : seen) {
        if (possible[v.signal].count(v.value) == 0 && ++mixed <= 5)
            ADD_FAILURE() << v.signal << " read \"" << v.value << "\", from no single answer";
    }
    EXPECT_EQ(0, mixed);
}

// Every type twice over, each instance on its own thread, reads and sets at once.
TEST(ThreadsAcrossInstances, ReadsAndSetsOnManyInstancesAtOnce) {
    test::LogCaptureScope logs;
    std::vector<TypeUnderTest> types = test::TypesUnderTest();
    std::vector<std::unique_ptr<DriverUnit>> units;
    std::vector<SignalPlan> plans;
    for (int copy = 0; copy < 2; ++copy) {
        for (const TypeUnderTest& t : types) {
            units.push_back(std::make_unique<DriverUnit>(t));
            units.back()->address = 1 + copy;
            plans.push_back(PlanOf(*units.back(), t));
        }
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (size_t u = 0; u < units.size(); ++u) {
        threads.emplace_back([&, u] {
            DriverUnit& unit = *units[u];
            const std::vector<std::string> watched = plans[u].Watched();
            for (int i = 0; i < 60; ++i) {
                const std::string& s = watched[static_cast<size_t>(i) % watched.size()];
                Outcome o = unit.Read(s);
                // A group may hold the answer to another of its commands:
                // without the field (a text type), or refused (a YD/T type).
                const bool refused = MayFindAnotherCommandsAnswer(types[u % types.size()], s, o.rc);
                if ((o.rc != 0 && o.rc != kFieldAbsent && !refused) || !BufferKept(o)) failures.fetch_add(1);
                if (unit.row.set != nullptr && i % 20 == 0) {
                    // Every section as a set: the set command's own sends, the others do nothing.
                    for (const std::string& set : types[u % types.size()].signals) {
                        Outcome o = unit.Call(unit.row.set, unit.host.c_str(), unit.name.c_str(),
                                              unit.address, set.c_str(), true, "01");
                        if (!BufferKept(o, "01")) failures.fetch_add(1);
                    }
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
}

INSTANTIATE_TEST_SUITE_P(EveryType, Threads, ::testing::ValuesIn(test::TypesUnderTest()),
                         [](const ::testing::TestParamInfo<TypeUnderTest>& info) {
                             return test::TestNameOf(info.param.name);
                         });

// Init and UnInit of one (port, name) racing reads of it, through the
// instance table, against the simulated unit on a pseudo-terminal.
class InitRace : public ::testing::TestWithParam<TypeUnderTest> {};

TEST_P(InitRace, InitAndUnInitRacingReadsOfTheSameKey) {
    test::LogCaptureScope logs;
    const TypeUnderTest& type = GetParam();
    const int busy = BusyCodeOf(type.name);
    const int port = 60 + type.row;
    test::TempDir dir;
    dir.Write("com/.keep", "");
    setenv("VARNEX_COM_DIR", (dir.path() + "/com").c_str(), 1);
    std::unique_ptr<sim::DeviceModel> model = sim::CreateModel(type.name);
    sim::PtyServer server(*model, dir.path() + "/com", port);
    ASSERT_TRUE(server.Start()) << server.Error();

    // The first signal that polls, from a unit in the same process.
    std::string signal;
    {
        DriverUnit probe(type);
        SignalPlan plan = PlanOf(probe, type);
        if (test::BehaviourOf(type.name).writes) {
            ASSERT_FALSE(plan.polling.empty());
            signal = plan.polling.front();
        } else {
            ASSERT_FALSE(plan.cached.empty());
            signal = plan.cached.front();
        }
    }
    const std::string host = test::ShippedHost();
    const InitArgs init{host.c_str(), type.name.c_str(), port, 0, 9600, 8, 0, 0, 0};
    ASSERT_EQ(1, InitInstance(init));

    std::atomic<bool> stop{false};
    std::atomic<int> good{0}, absent{0}, other{0}, failedInits{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                char value[test::kUnitBuffer];
                std::memset(value, test::kUnitPoison, sizeof value);
                int rc = ReadInstance(DriverArgs{host.c_str(), type.name.c_str(), port, 1, signal.c_str(), value, {}});
                if (rc == 0) {
                    good.fetch_add(1);
                } else if (rc == -1) {
                    absent.fetch_add(1);
                } else if (rc != busy) {
                    other.fetch_add(1);
                }
                for (size_t i = VARNEX_VALUE_MAX; i < sizeof value; ++i)
                    if (static_cast<unsigned char>(value[i]) != test::kUnitPoison) other.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        UnInitInstance(host.c_str(), type.name.c_str(), port);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (InitInstance(init) != 1) failedInits.fetch_add(1);
    }
    stop.store(true);
    for (std::thread& t : readers) t.join();
    UnInitInstance(host.c_str(), type.name.c_str(), port);
    server.Stop();
    unsetenv("VARNEX_COM_DIR");

    std::string why;
    for (const auto& r : logs.Records()) why += r.text + "\n";
    EXPECT_EQ(0, failedInits.load()) << why;
    EXPECT_EQ(0, other.load()) << "codes other than a value, no instance or busy";
    EXPECT_GT(good.load(), 0);
    EXPECT_EQ(0, InstancesInUse());
}

INSTANTIATE_TEST_SUITE_P(EveryType, InitRace, ::testing::ValuesIn(test::TypesUnderTest()),
                         [](const ::testing::TestParamInfo<TypeUnderTest>& info) {
                             return test::TestNameOf(info.param.name);
                         });

}  // namespace
