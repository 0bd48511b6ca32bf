// The collector's set path in-process: a line's poller against simulated
// units on pseudo-terminals (each set judged by the unit's reply, as the
// command judges it), its bounded queue, and the one-shot set message.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/Poller.h"
#include "service/UnitStore.h"
#include "service/mqtt/SetMessage.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "support/TempDir.h"

namespace {

using varnex::service::LineConfig;
using varnex::service::Poller;
using varnex::service::SetRequest;
using varnex::service::SetResult;

// Drives the set path in-process, from submitting a request to the result that comes back for it.
// A test pairs a LineConfig with a SetRequest, adds the line to a UnitStore, and hands the request
// to Poller::SubmitSet along with a callback from Results. SubmitSet either refuses on the spot
// with a reason or queues the set, whose SetResult reaches the callback later. Where a unit has to
// answer, a PtyServer must be up on the same port number and folder before the poller starts. The
// message and id tests pass the current time as an argument, so they depend on no clock.
LineConfig SetLine(const std::string& table, int port) {
    LineConfig line;
    line.name = "l";
    line.port = std::to_string(port);
    line.portNumber = port;
    line.table = table;
    line.addresses = {1};
    line.everyMs = 600000;  // one cycle; the sets run while the line waits for the next
    line.maxAgeMs = 600000;
    line.sets = true;
    line.hostDir = VARNEX_SOURCE_DIR;
    return line;
}

// A null value and an empty one both leave value as "", so valueGiven alone tells "no value" from
// "an empty value". Line and address are fixed to the one unit that SetLine configures.
SetRequest Request(const std::string& signal, const char* value) {
    SetRequest request;
    request.line = "l";
    request.address = 1;
    request.signal = signal;
    request.valueGiven = value != nullptr;
    // The null check matters here: building a std::string from a null pointer is undefined.
    request.value = value != nullptr ? value : "";
    return request;
}

// The results a set hands back, waited for.
class Results {
public:
    // The callback keeps a bare pointer to this object, so a set handed out with it must have its
    // result before the Results is destroyed. It may be called from the poller's side while the
    // test thread waits, hence the lock around the vector.
    varnex::service::SetDone Done() {
        return [this](const SetResult& result) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results.push_back(result);
            m_changed.notify_all();
        };
    }
    // The predicate is tested before sleeping, so a result that arrived earlier counts and no
    // wake-up is lost. After 60 seconds without enough results it returns false instead of hanging
    // the test run.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_results.size() >= count; });
    }
    // Returns a copy made under the lock, so callers can index or loop over it while further
    // results arrive.
    std::vector<SetResult> All() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SetResult> m_results;
};

// Every type with a set command, as the collector runs it: refused before
// the line when the command would refuse it, else judged by what the unit
// answered (the host's set answers 0 whatever happened).
TEST(ServeSets, EachSetIsJudgedByTheUnitsReplyOrRefusedBeforeTheLine) {
    varnex::test::TempDir dir;
    // The environment is shared by the whole process, so the variable is removed again at the end
    // of the test. It names the same folder the PtyServer gets below, which is how the poller's
    // port number leads to the simulated unit.
    setenv("VARNEX_COM_DIR", dir.path().c_str(), 1);
    // A refusal by the unit can come from the value or from the fault: cmd-9 with "01" gets RTN 06
    // with no fault set, while cmd-41 gets its NAK because "15" goes into the model's rtn fault.
    struct Case {
        std::string table;
        std::string signal;
        const char* value;
        std::string fault;    // "silent", or the rtn fault of the unit
        std::string outcome;  // a verdict word, or "refused before the line"
        std::string says;     // in the verdict's meaning, or in the refusal
        // Independent of the outcome: the scantak_3c.ini row is accepted with nothing exchanged,
        // and the silent unit counts as exchanged although no reply came.
        bool exchanged;
    } cases[] = {
        {"daikin.ini", "cmd-9", "22", "", "accepted", "RTN 00: carried out", true},
        {"daikin.ini", "cmd-9", "01", "", "refused", "RTN 06: the data is not valid", true},
        {"dme3000.ini", "cmd-44", "01", "", "refused", "RTN 06", true},
        {"emerson_cm.ini", "cmd-40", nullptr, "", "accepted", "ACK: carried out", true},
        {"emerson_cm.ini", "cmd-41", nullptr, "15", "refused", "NAK: the unit does not take this request", true},
        {"sda_ii.ini", "cmd-49", nullptr, "", "accepted", "ACK: carried out", true},
        {"sda_ii.ini", "cmd-50", nullptr, "silent", "no reply", "no reply within the answer window", true},
        {"scantak_3c.ini", "cmd-20", nullptr, "", "accepted", "puts nothing on the line", false},
        {"daikin.ini", "cmd-9", "hello", "", "refused before the line", "takes 2 characters", false},
        {"daikin.ini", "cmd-9", nullptr, "", "refused before the line", "takes 2 characters", false},
        {"daikin.ini", "cmd-2", "22", "", "refused before the line", "cmd-2 is not a set signal of daikin.ini", false},
        {"emerson_cm.ini", "cmd-40", "1", "", "refused before the line", "takes no value", false},
    };
    // Incremented before use, so the twelve cases run on ports 41 to 52 and no case meets a
    // terminal left by the one before.
    int port = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + " " + c.signal);
        auto model = varnex::sim::CreateModel(c.table);
        ASSERT_TRUE(model != nullptr);
        varnex::sim::Faults faults;
        faults.silent = c.fault == "silent";
        if (!faults.silent) faults.rtn = c.fault;
        model->SetFaults(faults);
        varnex::sim::PtyServer server(*model, dir.path(), ++port);
        ASSERT_TRUE(server.Start()) << server.Error();
        // Must use the port the server was just started on, otherwise the poller would look for a
        // terminal that nobody serves.
        const LineConfig line = SetLine(c.table, port);
        varnex::service::UnitStore store;
        store.AddLine(line);
        Poller poller(line, store);
        Results results;
        std::string why;
        // Submitted before Start, so a refusal here is SubmitSet's own decision, made while the
        // poller has not begun to run. An accepted set waits in the queue until Start below.
        const bool queued = poller.SubmitSet(Request(c.signal, c.value), results.Done(), &why);
        if (c.outcome == "refused before the line") {
            EXPECT_FALSE(queued);
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(queued) << why;
        ASSERT_TRUE(poller.Start(&why)) << why;
        ASSERT_TRUE(results.WaitFor(1));
        const SetResult result = results.All()[0];
        // ran says the set was tried, not that it worked: it is expected true for the refused and
        // no-reply rows too, and the verdict carries the difference.
        EXPECT_TRUE(result.ran);
        EXPECT_EQ(varnex::catalog::SetVerdictWord(result.verdict.kind), c.outcome) << result.verdict.meaning;
        EXPECT_NE(result.verdict.meaning.find(c.says), std::string::npos) << result.verdict.meaning;
        EXPECT_EQ(result.exchanged, c.exchanged);
        // The bytes sent are reported exactly when there was an exchange, so the silent unit's
        // result still shows what was put on the line.
        EXPECT_EQ(!result.sent.empty(), c.exchanged);
        // The stop is requested first; Join then waits for the poller to finish before the store,
        // server and model it uses go out of scope.
        poller.RequestStop();
        poller.Join();
    }
    unsetenv("VARNEX_COM_DIR");
}

// The queue holds its bound and refuses one more; whatever it holds gets one
// result when it is dropped (a reload) or the line stops.
TEST(ServeSets, ALinesQueueHoldsItsBoundAndEverySetInItIsAnswered) {
    varnex::service::UnitStore store;
    const LineConfig line = SetLine("daikin.ini", 250);
    store.AddLine(line);
    Poller poller(line, store);  // never started: nothing leaves the queue but a drop
    Results results;
    std::string why;
    for (size_t n = 0; n < Poller::kQueuedSetsMax; ++n)
        ASSERT_TRUE(poller.SubmitSet(Request("cmd-9", "22"), results.Done(), &why)) << n << ": " << why;
    EXPECT_FALSE(poller.SubmitSet(Request("cmd-9", "22"), results.Done(), &why));
    // The number is spelled out in the expected text, so changing kQueuedSetsMax means changing
    // this line as well.
    EXPECT_NE(why.find("16 sets waiting already"), std::string::npos) << why;

    poller.DropSets("the config was read again");
    // Read without waiting: DropSets must have called the callbacks by the time it returns. The
    // exact size also shows that the set refused above got no callback, since its refusal was the
    // return value.
    ASSERT_EQ(results.All().size(), Poller::kQueuedSetsMax);
    for (const SetResult& r : results.All()) {
        EXPECT_FALSE(r.ran);
        EXPECT_EQ(r.why, "the config was read again");
    }
    ASSERT_TRUE(poller.SubmitSet(Request("cmd-9", "23"), results.Done(), &why)) << "room again: " << why;
    poller.RequestStop();
    // RequestStop answers the waiting set by itself, even on a poller that was never started: 16
    // dropped plus this one makes 17.
    ASSERT_EQ(results.All().size(), Poller::kQueuedSetsMax + 1);
    EXPECT_NE(results.All().back().why.find("stopped before the set ran"), std::string::npos);
    EXPECT_FALSE(poller.SubmitSet(Request("cmd-9", "22"), results.Done(), &why));
    EXPECT_NE(why.find("is stopping"), std::string::npos) << why;
}

TEST(ServeSets, ASetMessageIsOneShotJson) {
    // Fixed so that the limits can be tested exactly. An expiry must lie after now and at most 600
    // s ahead: 1800000000.5 and 1800000600 pass, 1800000000 and 1800000601 do not.
    const double now = 1800000000;
    struct Case {
        std::string payload;
        std::string error;  // "" when it is a set command
        std::string id;     // echoed, also for most refusals
        // Expected for refused messages as well. An empty text counts as given and the number 22
        // does not; rows with an unusable id still expect true, so the value is read even after
        // the id has failed.
        bool valueGiven;
    } cases[] = {
        {R"({"id":"r1","value":"22","expires":1800000060})", "", "r1", true},
        {R"({"id":"r2","expires":1800000000.5})", "", "r2", false},
        {R"({"id":"r3","value":"","expires":1800000600})", "", "r3", true},
        {"22", "is a JSON object", "", false},
        {"1F", "is a JSON object", "", false},
        {R"(["r1","22"])", "is a JSON object", "", false},
        {R"({"value":"22","expires":1800000060})", "\"id\" (text) is missing", "", true},
        {R"({"id":"","value":"22","expires":1800000060})", "\"id\" (text) is missing", "", true},
        {R"({"id":7,"value":"22","expires":1800000060})", "\"id\" (text) is missing", "", true},
        {R"({"id":")" + std::string(65, 'x') + R"(","expires":1800000060})", "longer than 64", std::string(65, 'x'), false},
        {R"({"id":"r4","value":22,"expires":1800000060})", "\"value\" is text", "r4", false},
        {R"({"id":"r5","value":"22"})", "\"expires\" (a number) is missing", "r5", true},
        {R"({"id":"r6","value":"22","expires":"soon"})", "\"expires\" (a number) is missing", "r6", true},
        {R"({"id":"r7","value":"22","expires":1800000000})", "its time ran out", "r7", true},
        {R"({"id":"r8","value":"22","expires":1799999000})", "its time ran out", "r8", true},
        {R"({"id":"r9","value":"22","expires":1800000601})", "more than 600 s ahead", "r9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // A fresh message for each case, so an id or value left from the previous payload cannot
        // satisfy the checks.
        varnex::service::SetMessage message;
        std::string why;
        EXPECT_EQ(varnex::service::ParseSetMessage(c.payload, now, &message, &why), c.error.empty());
        if (!c.error.empty()) {
            EXPECT_NE(why.find(c.error), std::string::npos) << why;
        }
        EXPECT_EQ(message.id, c.id);
        EXPECT_EQ(message.valueGiven, c.valueGiven);
    }
    // The rejection echoes what it could read of the request.
    varnex::service::SetMessage message;
    message.id = "r1";
    const nlohmann::json rejected = nlohmann::json::parse(varnex::service::RejectedResult(message, "no"));
    // A request without a value is echoed as null rather than "", which keeps it distinct from one
    // that gave an empty text.
    EXPECT_EQ(rejected, nlohmann::json({{"id", "r1"}, {"value", nullptr}, {"result", "rejected"}, {"error", "no"}}));
}

TEST(ServeSets, AnIdRunsOnceUntilItsTimeRunsOut) {
    varnex::service::SetIds ids;
    std::string why;
    EXPECT_TRUE(ids.Take("a", 100, 10, &why));
    EXPECT_TRUE(ids.Take("b", 50, 10, &why));
    EXPECT_FALSE(ids.Take("a", 100, 20, &why));
    EXPECT_NE(why.find("taken already"), std::string::npos);
    // The refused repeat asks for expiry 60 but must not extend the first one: the id is free
    // again at 51, past its original 50.
    EXPECT_FALSE(ids.Take("b", 60, 49, &why)) << "still within its time";
    EXPECT_TRUE(ids.Take("b", 80, 51, &why)) << "its time ran out: it is forgotten";
    // Bounded: past the bound nothing more is taken until times run out.
    for (size_t n = 0; ids.Take("n" + std::to_string(n), 1000, 60, &why); ++n)
        ASSERT_LT(n, varnex::service::kSetIdsRemembered);
    EXPECT_NE(why.find("too many"), std::string::npos);
    // By 1001 the ids that filled the memory (expiry 1000) have run out along with "a" (100) and
    // "b" (80), so there is room for a new one.
    EXPECT_TRUE(ids.Take("later", 2000, 1001, &why)) << why;
}

}  // namespace
