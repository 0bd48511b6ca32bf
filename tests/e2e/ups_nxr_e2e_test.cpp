// The upsnxr.ini UPS end to end: the four calls of the shared library against
// the simulated unit on a pseudo-terminal, with the shipped command table.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/CommandTable.h"
#include "drivers/UpsNxr.h"
#include "sim/models/UpsNxrModel.h"
#include "support/DriverGroups.h"
#include "support/LineRead.h"
#include "support/SimulatedUnit.h"

using varnex::sim::Faults;
using varnex::sim::PtyServer;
using varnex::sim::NxrField;
using varnex::sim::UpsNxrModel;

namespace {

// The driver's groups: first and last signal, and the poll signal.
using Group = varnex::test::GroupSpan;
const std::vector<Group> kGroups = varnex::test::GroupSpansOf(varnex::CUpsNxr::Profile());

class UpsNxrEndToEnd : public varnex::test::UnitOnALine<> {
protected:
    UpsNxrModel model;

    void SetUp() override { ASSERT_TRUE(Start("upsnxr.ini", model, 11)); }
    // Takes the group's command from the shipped table, so the expected values are looked up by
    // the same code the driver sends.
    std::string Cid2Of(int n) {
        varnex::CommandEntry entry;
        varnex::ReadCommandEntry(host.path().c_str(), table.c_str(), ("cmd-" + std::to_string(n)).c_str(),
                                 &entry);
        return entry.szSendCmd;
    }
};

void ExpectValue(const NxrField& field, const std::string& text, const std::string& what) {
    if (field.kind == NxrField::kText) {
        EXPECT_EQ(field.text, text) << what;
        return;
    }
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    ASSERT_TRUE(end != text.c_str() && *end == '\0') << what << ": " << text;
    EXPECT_NEAR(field.value, value, 1e-5 * std::fabs(field.value) + 1e-6) << what;
}

// Two cycles over every signal of the shipped table, in order, for units in
// each state: every value is the one of the answer its group holds.
TEST_F(UpsNxrEndToEnd, CyclesReadEveryValueOfEveryUnit) {
    ASSERT_EQ(7u, kGroups.size());
    for (int address : {1, 5, 6, 7, 20}) {
        int held[7] = {-1, -1, -1, -1, -1, -1, -1};  // the unit's answer number each group holds
        for (int cycle = 0; cycle < 2; ++cycle) {
            for (int g = 0; g < 7; ++g) {
                const std::string cid2 = Cid2Of(kGroups[g].first);
                for (int n = kGroups[g].first; n <= kGroups[g].last; ++n) {
                    const std::string what = "cmd-" + std::to_string(n) + " at " +
                                             std::to_string(address) + " cycle " +
                                             std::to_string(cycle + 1);
                    const int before = model.Steps(address);
                    std::string text;
                    ASSERT_EQ(0, Read(address, "cmd-" + std::to_string(n), &text)) << what;
                    const bool polled = model.Steps(address) == before + 1;
                    EXPECT_EQ(held[g] < 0 || n == kGroups[g].poll, polled) << what;
                    if (polled) held[g] = before;
                    const auto fields = UpsNxrModel::FieldsOf(cid2, address, held[g]);
                    ExpectValue(fields[static_cast<size_t>(n - kGroups[g].first)], text, what);
                }
            }
        }
        // The first cycle fills every group at its first signal and polls the
        // five groups whose poll signal comes later once more; then one poll
        // per group.
        EXPECT_EQ(7 + 5 + 7, model.Steps(address)) << address;
    }
}

TEST_F(UpsNxrEndToEnd, OnePollServesItsGroupForAMinute) {
    // Filling the group with its poll signal first lets cmd-41 be served from the cache in the
    // loop below. Starting with cmd-41 would have cost the same single request.
    ASSERT_EQ(0, Read(2, "cmd-42"));
    const uint64_t before = server->RequestsServed();
    for (int n = 41; n <= 127; ++n) ASSERT_EQ(0, Read(2, "cmd-" + std::to_string(n))) << n;
    EXPECT_EQ(before + 1, server->RequestsServed()) << "only cmd-42 polls again";
    std::string a, b;
    ASSERT_EQ(0, Read(2, "cmd-1", &a));
    ASSERT_EQ(0, Read(2, "cmd-1", &b));
    // One request came from cmd-42 in the loop and one from each of the two reads of cmd-1, which
    // polls every time.
    EXPECT_EQ(before + 3, server->RequestsServed());
}

TEST_F(UpsNxrEndToEnd, AddressesOutsideTheCacheSendNothing) {
    // Addresses 0 and 21 border the accepted range; unit 20 is read in the cycle test above.
    const uint64_t before = server->RequestsServed();
    EXPECT_EQ(-1, Read(0, "cmd-1"));
    EXPECT_EQ(-1, Read(21, "cmd-1"));
    EXPECT_EQ(before, server->RequestsServed());
}

struct FaultCase {
    const char* name;
    Faults faults;
    int code;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Adds a parameter to the same fixture, so the fault cases share its SetUp while the TEST_F tests
// stay free of parameters.
class UpsNxrFaults : public UpsNxrEndToEnd, public ::testing::WithParamInterface<FaultCase> {};

Faults Make(void (*set)(Faults&)) {
    Faults f;
    set(f);
    return f;
}

TEST_P(UpsNxrFaults, ReadGivesTheCodeAndKeepsTheLastAnswer) {
    const FaultCase& c = GetParam();
    std::string good;
    ASSERT_EQ(0, Read(3, "cmd-16"));
    // cmd-16 polls and cmd-17 decodes, so this value belongs to the good answer fetched one line
    // earlier.
    ASSERT_EQ(0, Read(3, "cmd-17", &good));
    model.SetFaults(c.faults);
    std::string text;
    EXPECT_EQ(c.code, Read(3, "cmd-16", &text));
    if (c.code != 0) {
        EXPECT_EQ("", text) << "a failed read leaves the buffer alone";
    }
    model.ClearFaults();
    std::string after;
    EXPECT_EQ(0, Read(3, "cmd-17", &after));
    // Only a failed poll must leave the value as it was. After a successful one, cmd-17 comes from
    // a newer answer and may rightly differ.
    if (c.code != 0) {
        EXPECT_EQ(good, after) << "the former answer still serves";
    }
    EXPECT_EQ(0, Read(3, "cmd-16")) << "and the next poll succeeds";
}

INSTANTIATE_TEST_SUITE_P(
    Wire, UpsNxrFaults,
    ::testing::Values(
        FaultCase{"bad_checksum", Make([](Faults& f) { f.badChecksum = true; }), 60203},
        FaultCase{"bad_length", Make([](Faults& f) { f.badLength = true; }), 60205},
        FaultCase{"rtn_04", Make([](Faults& f) { f.rtn = "04"; }), 60204},
        FaultCase{"rtn_10", Make([](Faults& f) { f.rtn = "10"; }), 60204},
        FaultCase{"rtn_07_accepted", Make([](Faults& f) { f.rtn = "07"; }), 0},
        FaultCase{"garbage_before", Make([](Faults& f) { f.garbage = "\x01\x02zz"; }), 0},  // dropped before the "~"
        FaultCase{"bytes_after", Make([](Faults& f) { f.trailing = "~1003\r"; }), 0},
        FaultCase{"in_pieces", Make([](Faults& f) { f.pieceSize = 9; f.pieceGapMs = 5; }), 0},
        FaultCase{"slow_device", Make([](Faults& f) { f.delayMs = 400; }), 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(UpsNxrEndToEnd, SilentUnitGivesNothingReceivedAndTheCacheServes) {
    ASSERT_EQ(0, Read(4, "cmd-176"));
    Faults silent;
    silent.silent = true;
    // The faults are set for unit 4 alone, which is why unit 5 can still answer at the end of the
    // test.
    model.SetFaults(4, silent);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(50203, Read(4, "cmd-176"));
    // More than two seconds must pass, which shows that the driver waited for an answer and did
    // not give up at once.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000))
        << "the answer window was waited out";
    EXPECT_EQ(0, Read(4, "cmd-177")) << "the last answer is served while fresh";
    EXPECT_EQ(0, Read(5, "cmd-176")) << "other units still answer";
}

TEST_F(UpsNxrEndToEnd, AnExchangeEndsWithItsAnswer) {
    for (const Group& g : kGroups) {
        varnex::test::LineRead read(*server);
        ASSERT_EQ(0, Read(9, "cmd-" + std::to_string(g.poll)));
        read.End();
        EXPECT_TRUE(read.EndedAtTheAnswer()) << "cmd-" << g.poll << " ends at its answer's CR, not after the window";
    }
}

}  // namespace
