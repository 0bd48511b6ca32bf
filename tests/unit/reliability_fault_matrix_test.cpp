// Every fault of the line against every device type that has a driver, a
// simulator and a shipped command table: the driver's code, its cache and
// the cache's time stamp left as they were, the port free afterwards and the
// next good answer taken.
//
// Each case runs two copies of the type in lockstep on one manual clock: A,
// whose device shows the fault, and B, a healthy twin that gets the same
// requests (a failed read of A is replayed to B's device only, so that the
// two devices stay in step). A failed read must leave A exactly where B is:
// the same signals answered from the cache with the same values, the same
// reads refused once the good answers grow old.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comm/ReturnCodes.h"
#include "host/DeviceManager.h"
#include "sim/Faults.h"
#include "sim/Models.h"
#include "support/DriverUnit.h"
#include "support/ManualClock.h"
#include "support/SimPort.h"
#include "support/TypesUnderTest.h"
#include "varnex/varnex.h"

using namespace varnex;
using varnex::sim::Faults;
using varnex::test::SimPort;
using varnex::test::TypeUnderTest;
using Unit = varnex::test::DriverUnit;
using varnex::test::BufferKept;
using varnex::test::Outcome;
using varnex::test::Shown;

namespace {

// The codes each type's driver gives, where its own tests pin them: nothing
// received, write incomplete, CHKSUM wrong, LENGTH digit wrong (0: that
// check is not made), RTN "04"; and every code its answer checks can give.
// A code 0 among the checks' codes: the cut leaves whole all that the
// type's check examines (an end byte that is not examined, a short answer
// that the header cut does not reach, a reply of which one byte counts).
// A row with `sendCmd` holds for the signals whose section has that
// "SendCmd" (a type with two kinds of exchange).
struct TypeCodes {
    const char* type;
    int silence, write, checksum, length, rtn04;
    std::vector<int> checks;
    const char* sendCmd = nullptr;
};

const std::vector<int> kYdtChecks = {kLengthBad, kChecksumBad, kRtnError};

const TypeCodes kCodes[] = {
    {"batteryadu.ini", kNothingReceived, kWriteIncomplete, kChecksumBad, kLengthBad, kRtnError, kYdtChecks},
    {"Battery.ini", kNothingReceived, kWriteIncomplete, kChecksumBad, kLengthBad, kRtnError, kYdtChecks},
    {"Battery2000.ini", kNothingReceived, kWriteIncomplete, 2, 3, 2, {2, 3}},
    {"Paradigmups.ini", kNothingReceived, kWriteIncomplete7, kSumBadAlt, kSumBadAlt, 4,
     {kSumBadAlt, 65535, 1, 2, 3, 4, 5, 6, 16}},
    {"hipulse_u.ini", kNothingReceived, kWriteIncomplete7, kSumBadAlt, kLengthBadAlt, 4,
     {kSumBadAlt, kLengthBadAlt, 65535, 1, 2, 3, 4, 5, 6, 16, 17, 19}},
    {"dme3000.ini", kNothingReceived, kWriteIncomplete9, kSumBadAlt, kLengthBadAlt, 4,
     {kSumBadAlt, kLengthBadAlt, 1, 2, 3, 4, 5, 6}},
    {"daikin.ini", kNothingReceived, kWriteIncomplete, 8, 0, 9, {8, 9}},
    {"m84c5z.ini", kNothingReceived, kWriteIncomplete, kChecksumBad, kLengthBad, kRtnError, kYdtChecks},
    {"upsnxr.ini", kNothingReceived, kWriteIncomplete, kChecksumBad, kLengthBad, kRtnError, kYdtChecks},
    {"upsuh11.ini", 50323, 50327, 60323, 60325, 60324, {60325, 60323, 60324}},
    {"upsuh31.ini", kNothingReceived, kWriteIncomplete7, kChecksumBad, kLengthBad, kRtnError, kYdtChecks},
    {"ul33.ini", kNothingReceived, kWriteIncomplete7, kSumBadAlt, kSumBadAlt, 4,
     {kSumBadAlt, 65535, 1, 2, 3, 4, 5, 6, 16, 17, 18}},
    // The types below store any whole answer of their form (no check codes:
    // a garbled answer of that form is taken), or do not talk to their unit
    // at all. An answer cut short of the count its header gives, or of its
    // CR, is not stored.
    {"delta.ini", kNothingReceived, kWriteIncomplete7, 0, 0, 0, {kNothingReceived}},
    {"kehua.ini", kNothingReceived, kWriteIncomplete, 0, 0, 0, {kNothingReceived}},
    {"scantak_3c.ini", kNothingReceived, kWriteIncomplete7, 0, 0, 0, {kNothingReceived}},
    {"santak_shiwei.ini", kNothingReceived, kWriteIncomplete7, 0, 0, 0, {kNothingReceived}},
    {"santak_q4.ini", kNothingReceived, 0, 0, 0, 0, {}},
    {"upsmonitorlan.ini", kNothingReceived, kWriteIncomplete, 0, 0, 0, {kNothingReceived}},
    {"upslink.ini", 0, 0, 0, 0, 0, {}},
    // data request: a 29-byte answer with its sum byte
    {"emerson_cm.ini", kNothingReceived, kWriteIncomplete7, kSumBadAlt, 0, 0, {kSumBadAlt}, "5"},
    // control request: only byte 1 of the reply counts (ACK); a reply cut to nothing is silence
    {"emerson_cm.ini", kNothingReceived, kWriteIncomplete, 0, 0, kWriteIncomplete9,
     {kWriteIncomplete9, kNothingReceived, 0}, "17"},
    // the sum characters are checked over the expected length; the ETX is not examined
    {"sda_ii.ini", kNothingReceived, kWriteIncomplete9, kSumBadAlt, 0, 0, {kSumBadAlt, 0}},
    // answers of a few bytes: the header cut leaves them whole
    {"sk6000.ini", kNothingReceived, kWriteIncomplete, 3, 0, 0, {3, 0}},
};

// The "SendCmd" of section `signal` in a table's text, upper case ("" if none).
std::string SendCmdOf(const std::string& table, const std::string& signal) {
    std::istringstream lines(table);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos) continue;
        if (line[at] == '[') {
            size_t close = line.find(']', at);
            inSection = close != std::string::npos && line.substr(at + 1, close - at - 1) == signal;
            continue;
        }
        size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        std::string key = line.substr(at, eq - at);
        while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
        std::string upper;
        for (char c : key) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper != "SENDCMD") continue;
        std::string v = line.substr(eq + 1);
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.erase(0, 1);
        for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return v;
    }
    return "";
}

const TypeCodes* CodesOf(const TypeUnderTest& type, const std::string& signal) {
    for (const TypeCodes& c : kCodes) {
        if (type.name != c.type) continue;
        if (c.sendCmd == nullptr || SendCmdOf(type.table, signal) == c.sendCmd) return &c;
    }
    return nullptr;
}

bool HasCodes(const std::string& type) {
    for (const TypeCodes& c : kCodes)
        if (type == c.type) return true;
    return false;
}

// What a fault must give.
enum class Expect {
    kSilence,     // the silence code
    kWrite,       // the write-incomplete code
    kChecksum,    // the CHKSUM code
    kLength,      // the LENGTH code (0 for a driver that does not check it)
    kRtn,         // the RTN code
    kCheckFails,  // one of the answer checks' codes
    kAccepted,    // the answer is taken as a healthy one
};

struct FaultCase {
    const char* name;
    Expect expect;
    std::function<void(Faults&, SimPort&)> apply;
    // The answer stops short of its end.
    bool cut = false;
    // The faults are those of another unit on the line (the next address),
    // polled just before each poll of the unit under test.
    bool otherUnit = false;
    // The fault's bytes come before the answer: a type whose answers begin
    // with a byte of their own drops them and takes the answer behind.
    bool beforeAnswer = false;
};

std::string AllButLastByte(const std::string& frame) { return frame.substr(0, frame.size() - 1); }

const std::vector<FaultCase>& FaultCases() {
    static const std::vector<FaultCase> cases = {
        {"silence", Expect::kSilence, [](Faults& f, SimPort&) { f.silent = true; }},
        {"answer_after_window", Expect::kSilence, [](Faults& f, SimPort&) { f.delayMs = 4000; }},
        {"short_write", Expect::kWrite, [](Faults&, SimPort& p) { p.writeLimit = 1; }},
        {"wrong_chksum", Expect::kChecksum, [](Faults& f, SimPort&) { f.badChecksum = true; }},
        {"wrong_length_digit", Expect::kLength, [](Faults& f, SimPort&) { f.badLength = true; }},
        {"refused_rtn", Expect::kRtn, [](Faults& f, SimPort&) { f.rtn = "04"; }},
        {"truncated_in_header", Expect::kCheckFails, [](Faults& f, SimPort&) { f.truncate = 12; }, true},
        {"truncated_before_end", Expect::kCheckFails,
         [](Faults&, SimPort& p) { p.reshape = AllButLastByte; }, true},
        {"garbage_before", Expect::kCheckFails, [](Faults& f, SimPort&) { f.garbage = "#JUNK#"; }, false, false,
         true},
        {"longer_than_buffer", Expect::kCheckFails,
         [](Faults&, SimPort& p) {
             p.reshape = [](const std::string& frame) {
                 return AllButLastByte(frame) + std::string(2000, '0') + frame.back();
             };
         }},
        {"bytes_after_end", Expect::kAccepted,
         [](Faults& f, SimPort&) { f.trailing = "~20014600E00200FD3A\r tail"; }},
        {"pieces_with_pauses", Expect::kAccepted,
         [](Faults& f, SimPort&) {
             f.pieceSize = 16;  // a 520-byte answer still whole well within the window
             f.pieceGapMs = 40;
         }},
        {"late_but_in_window", Expect::kAccepted, [](Faults& f, SimPort&) { f.delayMs = 900; }},
        {"echoed_request", Expect::kAccepted, [](Faults& f, SimPort&) { f.echo = true; }},
        // The unit polled before answers after its window: its answer reaches
        // the line in this unit's exchange, before this unit's own answer.
        {"late_answer_of_another_unit", Expect::kAccepted, [](Faults& f, SimPort&) { f.late = true; },
         false, true},
    };
    return cases;
}

struct MatrixCase {
    TypeUnderTest type;
    size_t fault;
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.type.name << " " << FaultCases()[c.fault].name; }

std::vector<MatrixCase> AllCases() {
    std::vector<MatrixCase> cases;
    for (const TypeUnderTest& t : test::TypesUnderTest())
        for (size_t f = 0; f < FaultCases().size(); ++f) cases.push_back(MatrixCase{t, f});
    return cases;
}

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {
protected:
    test::ManualClock clock{1000};

    // Reads `signal` on both units; they must agree.
    void Both(Unit& a, Unit& b, const std::string& signal, const char* phase) {
        Outcome x = a.Read(signal);
        Outcome y = b.Read(signal);
        EXPECT_EQ(y.rc, x.rc) << phase << " " << signal;
        EXPECT_EQ(Shown(y.bytes), Shown(x.bytes)) << phase << " " << signal;
        EXPECT_TRUE(BufferKept(x)) << phase << " " << signal;
    }

    void CheckCode(const TypeCodes* codes, Expect expect, const Outcome& o, const std::string& signal) {
        SCOPED_TRACE(signal);
        if (expect == Expect::kAccepted) {
            EXPECT_EQ(0, o.rc);
            return;
        }
        if (expect == Expect::kSilence || expect == Expect::kWrite) {
            EXPECT_NE(0, o.rc);
        }
        if (codes == nullptr) return;  // a type without pinned codes: the invariants only
        switch (expect) {
            case Expect::kSilence: EXPECT_EQ(codes->silence, o.rc); break;
            case Expect::kWrite: EXPECT_EQ(codes->write, o.rc); break;
            case Expect::kChecksum: EXPECT_EQ(codes->checksum, o.rc); break;
            case Expect::kLength: EXPECT_EQ(codes->length, o.rc); break;
            case Expect::kRtn: EXPECT_EQ(codes->rtn04, o.rc); break;
            case Expect::kCheckFails: {
                bool listed = false;
                for (int c : codes->checks) listed = listed || c == o.rc;
                EXPECT_TRUE(listed) << "code " << o.rc << " is none of the answer checks' codes";
                break;
            }
            case Expect::kAccepted: break;
        }
    }
};

TEST_P(FaultMatrix, FailedPollChangesNothingAndTheNextAnswerIsTaken) {
    const TypeUnderTest& type = GetParam().type;
    const FaultCase& fault = FaultCases()[GetParam().fault];
    const test::TypeBehaviour& behaviour = test::BehaviourOf(type.name);
    const bool leadSkips =
        fault.beforeAnswer && DeviceTypes()[DeviceTypeIndex(type.name.c_str())].layout().answerLead >= 0;
    const Expect expect = leadSkips ? Expect::kAccepted : fault.expect;
    // A type that stores whatever arrives takes a garbled answer as a good one.
    const bool garbledTaken = behaviour.storesAnyAnswer && expect == Expect::kCheckFails &&
                              !(fault.cut && behaviour.refusesCutAnswer);
    if (fault.otherUnit && !behaviour.answerNamesUnit)
        GTEST_SKIP() << "its answers do not say which unit sent them";
    if (!HasCodes(type.name)) RecordProperty("codes", "not pinned for this type; invariants only");
    Unit a(type), b(type);
    ASSERT_NE(nullptr, a.driver);

    // Every group filled, then which signals poll and which are served from the cache.
    for (const std::string& s : type.signals) Both(a, b, s, "fill");
    std::vector<std::string> polling, cached;
    for (const std::string& s : type.signals) {
        Outcome x = a.Read(s);
        Outcome y = b.Read(s);
        ASSERT_EQ(y.rc, x.rc) << s;
        if (x.polled) {
            polling.push_back(s);
        } else {
            cached.push_back(s);
        }
        if (x.polled) {
            EXPECT_EQ(0, x.rc) << "a healthy poll of " << s;
        }
    }
    if (behaviour.writes) {
        ASSERT_FALSE(polling.empty());
    } else {
        EXPECT_TRUE(polling.empty());
        EXPECT_TRUE(a.port->Requests().empty()) << "a type that writes nothing wrote";
    }
    const uint64_t goodAt = clock.NowMs();

    // The fault, half a minute later.
    clock.Advance(30000);
    Faults faults;
    fault.apply(faults, *a.port);
    const int other = a.address + 1;
    // The faults on a unit's device: for every address, or for the other unit's only.
    auto showFaults = [&](Unit& u) {
        if (fault.otherUnit) {
            u.model->SetFaults(other, faults);
        } else {
            u.model->SetFaults(faults);
        }
    };
    showFaults(a);
    for (const std::string& s : polling) {
        if (fault.otherUnit) {
            // The other unit says nothing within its window ...
            Outcome o = a.Call(a.row.read, a.host.c_str(), a.name.c_str(), other, s.c_str());
            EXPECT_TRUE(o.polled) << "the other unit, " << s;
            EXPECT_EQ(CodesOf(type, s) != nullptr ? CodesOf(type, s)->silence : o.rc, o.rc)
                << "the other unit, " << s;
        }
        // ... and its answer comes in this one's exchange.
        size_t before = a.port->Requests().size();
        Outcome x = a.Read(s);
        EXPECT_TRUE(x.polled) << s;
        EXPECT_TRUE(BufferKept(x)) << s;
        if (garbledTaken) {
            // B takes the same garbled answer: both store exactly what arrived.
            EXPECT_EQ(0, x.rc) << "an answer that is not examined, " << s;
            showFaults(b);
            b.port->writeLimit = a.port->writeLimit;
            b.port->reshape = a.port->reshape;
            Outcome y = b.Read(s);
            b.model->ClearFaults();
            b.port->writeLimit = -1;
            b.port->reshape = nullptr;
            EXPECT_EQ(y.rc, x.rc) << s;
            EXPECT_EQ(Shown(y.bytes), Shown(x.bytes)) << "the same garbled answer, " << s;
            continue;
        }
        CheckCode(CodesOf(type, s), expect, x, s);
        if (x.rc == 0) {
            Outcome y = b.Read(s);
            EXPECT_EQ(0, y.rc) << s;
            EXPECT_EQ(Shown(y.bytes), Shown(x.bytes)) << "an answer taken under the fault, " << s;
        } else {
            // B's device sees the same requests under the same faults.
            std::vector<std::string> sent = a.port->Requests();
            showFaults(b);
            for (size_t i = before; i < sent.size(); ++i)
                b.port->Write(sent[i].data(), static_cast<int>(sent[i].size()));
            b.model->ClearFaults();
        }
    }
    // A read of a signal the cache serves may still go to the line: a type
    // that only listens hears the fault on it, and in a group that several
    // commands share a signal of another command than the one held polls
    // with its own. B's device shows the same faults until they are gone (a
    // read that stays in the cache does not see them on either unit).
    {
        showFaults(b);
        b.port->writeLimit = a.port->writeLimit;
        b.port->reshape = a.port->reshape;
    }
    for (const std::string& s : cached) Both(a, b, s, "cached under the fault");
    // A set command under the fault (its reply is not examined): the host's text
    // stays as it was, and nothing of the cache changes (B gets the same requests).
    if (a.row.set != nullptr) {
        for (const std::string& s : type.signals) {
            size_t before = a.port->Requests().size();
            Outcome o = a.Call(a.row.set, a.host.c_str(), a.name.c_str(), a.address, s.c_str(), true, "01");
            EXPECT_TRUE(varnex::test::BufferKept(o, "01")) << "set " << s;
            EXPECT_EQ("01", Shown(o.bytes)) << "set " << s;
            if (behaviour.setRenewsStamp) {
                // A set whose reply arrives renews the stamp: B sets too, under the same faults.
                showFaults(b);
                b.port->writeLimit = a.port->writeLimit;
                b.port->reshape = a.port->reshape;
                Outcome p = b.Call(b.row.set, b.host.c_str(), b.name.c_str(), b.address, s.c_str(), true, "01");
                b.model->ClearFaults();
                b.port->writeLimit = -1;
                b.port->reshape = nullptr;
                EXPECT_EQ(p.rc, o.rc) << "set " << s;
                continue;
            }
            std::vector<std::string> sent = a.port->Requests();
            showFaults(b);
            for (size_t i = before; i < sent.size(); ++i)
                b.port->Write(sent[i].data(), static_cast<int>(sent[i].size()));
            b.model->ClearFaults();
        }
    }

    // Past the freshness limit of the good answers: a failed poll must not have renewed them.
    clock.Set(goodAt + 60001);
    for (const std::string& s : cached) Both(a, b, s, "old");

    // The fault gone: the port is free and the next answer is taken.
    a.model->ClearFaults();
    a.port->writeLimit = -1;
    a.port->reshape = nullptr;
    b.model->ClearFaults();
    b.port->writeLimit = -1;
    b.port->reshape = nullptr;
    for (const std::string& s : polling) {
        Outcome x = a.Read(s);
        Outcome y = b.Read(s);
        EXPECT_TRUE(x.polled) << s;
        EXPECT_EQ(0, x.rc) << "the next good answer, " << s;
        EXPECT_EQ(Shown(y.bytes), Shown(x.bytes)) << s;
    }
    for (const std::string& s : cached) Both(a, b, s, "after");
}

INSTANTIATE_TEST_SUITE_P(EveryType, FaultMatrix, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) {
                             return test::TestNameOf(info.param.type.name) + "_" +
                                    FaultCases()[info.param.fault].name;
                         });

}  // namespace
