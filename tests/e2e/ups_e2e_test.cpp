// The UPS types whose drivers keep one answer per group for the whole line
// (upsuh11.ini, upsuh31.ini, ul33.ini) end to end: the four calls of the
// shared library against each type's simulator on a pseudo-terminal, with the
// shipped command table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "sim/Models.h"
#include "sim/models/UpsGroupModel.h"
#include "support/SimulatedUnit.h"

using varnex::sim::Faults;
using varnex::sim::PtyServer;
using varnex::sim::UpsGroupModel;

namespace {

// Checks three drivers against simulated units, comparing the values and codes they return with
// what the simulator itself says it sent. Each TEST_P runs once for each row of kTypes, after
// SetUp has built that row's model and started it on port 11. The first signal of a group sends a
// request and the rest of the group decode the answer kept from it, so the tests depend on the
// order of reads. The server's request count tells a read that went to the line from one served
// out of the kept answer.
struct Group {
    int first, last;
};

// What a type's end-to-end run needs to know: its table, its groups in the
// order a host reads them, and the codes it gives for the line's faults.
struct UpsType {
    const char* table;
    // Both ends of a range are included. The first signal must be the one that polls, and
    // groups[0] needs at least two signals, because the tests use first as the polling signal and
    // first + 1 as the one that decodes.
    std::vector<Group> groups;
    int checksumCode, lengthCode, nothingCode;
    int rtn04Code;  // what an answer with RTN "04" gives
};

// googletest finds this by argument lookup, so it must stay in the namespace of UpsType; without
// it a failing run would print the parameter as raw bytes.
void PrintTo(const UpsType& t, std::ostream* os) { *os << t.table; }

// Ranges may leave gaps: the upsuh31.ini row goes from 59 to 73, so the full cycle does not read
// cmd-60 to cmd-72. The ul33.ini row has 50205 for both checksum and length, so there the two
// faults look alike to the host.
const UpsType kTypes[] = {
    {"upsuh11.ini", {{1, 18}, {19, 24}, {25, 38}, {39, 39}, {40, 40}, {41, 41}},
     60323, 60325, 50323, 60324},
    {"upsuh31.ini",
     {{1, 20}, {21, 27}, {28, 45}, {46, 59}, {73, 73}, {74, 74}, {75, 75}},
     60203, 60205, 50203, 60204},
    {"ul33.ini",
     {{1, 11}, {12, 18}, {19, 26}, {27, 31}, {32, 38}, {39, 41}, {42, 52}, {53, 58}, {59, 88},
      {89, 98}},
     50205, 50205, 50203, 4},
};

std::string Signal(int n) { return "cmd-" + std::to_string(n); }

class YdtUpsEndToEnd : public varnex::test::UnitOnALine<::testing::TestWithParam<UpsType>> {
protected:
    std::unique_ptr<UpsGroupModel> model;

    void SetUp() override {
        std::unique_ptr<varnex::sim::DeviceModel> created = varnex::sim::CreateModel(GetParam().table);
        // From here until release() two pointers own one object, so nothing may return in between
        // with model set. If the cast fails, model is null, the assertion returns, and created
        // alone frees the object.
        model.reset(dynamic_cast<UpsGroupModel*>(created.get()));
        ASSERT_NE(model, nullptr);
        created.release();
        ASSERT_TRUE(Start(GetParam().table, *model, 11));
    }
    std::string Key(int n, const char* key) {
        char out[128] = {};
        const std::string path = host.path() + "/config/" + table;
        varnex::platform::ProfileString(Signal(n).c_str(), key, "", out, sizeof out, path.c_str());
        return out;
    }
};

// A host's whole cycle over one unit: every signal of the shipped table reads
// the value the unit reported in the answer its group's first signal fetched.
TEST_P(YdtUpsEndToEnd, AFullCycleReadsEverySignalOfTheTable) {
    for (int address : {1, 5, 7}) {
        for (const Group& g : GetParam().groups) {
            int step = 0;
            for (int n = g.first; n <= g.last; ++n) {
                SCOPED_TRACE(table + " " + Signal(n) + " at " + std::to_string(address));
                std::string text;
                ASSERT_EQ(0, Read(address, Signal(n), &text));
                const int group = model->GroupOf(Key(n, "SendCmd"));
                ASSERT_GE(group, 0) << Key(n, "SendCmd");
                // Steps has already counted the poll just made, so the answer was built from the
                // step before: after a first poll it returns 1 and the values are those of step 0.
                // The later signals of the group keep this step because they decode the same
                // answer.
                if (n == g.first) step = model->Steps(group, address) - 1;
                const varnex::sim::UpsGroupLayout& layout = model->Group(group);
                bool found = false;
                for (int k = 0; k < layout.count; ++k) {
                    const varnex::sim::UpsField& field = layout.fields[k];
                    // Fields are matched by the table's Name, not by position. A name that matches
                    // no field would check nothing, which is why found is asserted after the loop.
                    if (Key(n, "Name") != varnex::sim::UpsQuantityOf(field.quantity).name) continue;
                    found = true;
                    const float value = varnex::sim::UpsReadingsOf(address, step)[field.quantity];
                    // A field that is not sent as a float carries a whole number, so a reading of
                    // 49.6 is expected back as 50.
                    const double expected = field.encoding == varnex::sim::UpsEncoding::kFloat
                                                ? value
                                                : std::lround(value);
                    EXPECT_NEAR(std::atof(text.c_str()), expected, 1e-3)
                        << Key(n, "Name") << " = " << text;
                }
                EXPECT_TRUE(found) << Key(n, "Name");
            }
        }
    }
}

TEST_P(YdtUpsEndToEnd, APollRefreshesTheCacheServes) {
    const Group first = GetParam().groups[0];
    // The order matters: a polls, c decodes that first answer, b polls again, and d decodes the
    // second answer. Swapping the middle two reads would make c and d come from the same answer.
    std::string a, b, c, d;
    ASSERT_EQ(0, Read(2, Signal(first.first), &a));
    ASSERT_EQ(0, Read(2, Signal(first.first + 1), &c));
    ASSERT_EQ(0, Read(2, Signal(first.first), &b));
    ASSERT_EQ(0, Read(2, Signal(first.first + 1), &d));
    EXPECT_NE(a, b) << "each poll brings a new answer";
    EXPECT_NE(c, d) << "the second read decodes the second answer";
    const uint64_t served = server->RequestsServed();
    std::string again;
    ASSERT_EQ(0, Read(2, Signal(first.first + 1), &again));
    EXPECT_EQ(d, again);
    EXPECT_EQ(served, server->RequestsServed()) << "a cached read sends nothing";
    // Any address goes out as its low byte: 257 reaches the unit at 1.
    const int group = model->GroupOf(Key(first.first, "SendCmd"));
    // Counted at address 1, where the request has to arrive (257 is 0x101), and compared as a
    // difference so that earlier polls would not matter.
    const int before = model->Steps(group, 1);
    ASSERT_EQ(0, Read(257, Signal(first.first)));
    EXPECT_EQ(before + 1, model->Steps(group, 1));
}

TEST_P(YdtUpsEndToEnd, SetIsAnsweredWithoutTraffic) {
    // Set takes its value from this buffer and Read writes its text into it, hence room for the
    // longest value and its terminator.
    char value[VARNEX_VALUE_MAX + 1] = "42";
    const uint64_t served = server->RequestsServed();
    EXPECT_EQ(0, DLL_VarnexSet(host.path().c_str(), table.c_str(), port, 1, "cmd-1", value, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(served, server->RequestsServed());
    EXPECT_EQ(-1, DLL_VarnexRead(host.path().c_str(), table.c_str(), port + 1, 1, "cmd-1", value,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))
        << "no instance on another port";
}

struct Fault {
    const char* name;
    std::function<void(Faults&)> set;
    // Takes the type because one fault gives different codes: "bad checksum" is 60323 for
    // upsuh11.ini but 50205 for ul33.ini.
    std::function<int(const UpsType&)> code;
};

TEST_P(YdtUpsEndToEnd, TheLinesFaultsGiveTheTypesCodes) {
    const UpsType& type = GetParam();
    const Fault faults[] = {
        {"bad checksum", [](Faults& f) { f.badChecksum = true; },
         [](const UpsType& t) { return t.checksumCode; }},
        {"bad length", [](Faults& f) { f.badLength = true; },
         [](const UpsType& t) { return t.lengthCode; }},
        {"rtn 04", [](Faults& f) { f.rtn = "04"; }, [](const UpsType& t) { return t.rtn04Code; }},
        {"truncated", [](Faults& f) { f.truncate = 30; },
         [](const UpsType& t) { return t.checksumCode; }},
        {"garbage before, dropped before the \"~\"", [](Faults& f) { f.garbage = "\x01\x02zz"; },
         [](const UpsType&) { return 0; }},
        {"bytes after", [](Faults& f) { f.trailing = "~2101\r"; }, [](const UpsType&) { return 0; }},
        {"in pieces", [](Faults& f) { f.pieceSize = 9; f.pieceGapMs = 5; },
         [](const UpsType&) { return 0; }},
        {"slow device", [](Faults& f) { f.delayMs = 300; }, [](const UpsType&) { return 0; }},
        {"silent", [](Faults& f) { f.silent = true; },
         [](const UpsType& t) { return t.nothingCode; }},
    };
    const std::string poll = Signal(type.groups[0].first);
    const std::string other = Signal(type.groups[0].first + 1);
    std::string good;
    ASSERT_EQ(0, Read(3, other, &good));
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // Hides the array of the same name inside the loop body. A fresh object for each case
        // keeps one fault from carrying over into the next.
        Faults faults;
        f.set(faults);
        model->SetFaults(faults);
        EXPECT_EQ(f.code(type), Read(3, poll));
        model->ClearFaults();
        std::string cached;
        EXPECT_EQ(0, Read(3, other, &cached)) << "the last good answer still serves";
    }
}

INSTANTIATE_TEST_SUITE_P(Types, YdtUpsEndToEnd, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<UpsType>& info) {
                             // Test names may not contain a dot, so "upsuh11.ini" becomes
                             // "upsuh11".
                             std::string name = info.param.table;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
