// The six-group UPS types end to end: the four calls of the shared library
// against their simulators on pseudo-terminals, through real termios
// settings, with the shipped command tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/Models.h"
#include "sim/models/UpsGroupModel.h"
#include "support/LineRead.h"
#include "support/SimulatedUnit.h"
#include "support/UpsTables.h"

using varnex::sim::Faults;
using varnex::sim::PtyServer;
using varnex::sim::UpsGroupModel;
using varnex::sim::UpsReadingsOf;

namespace {

// Runs two six-group drivers against their simulators and compares decoded values, error codes and
// request counts with what the model reports. The parameter carries the port, the group boundaries
// and the two codes that depend on the type; GroupOf turns a signal number into a group through
// those boundaries. A group's first signal polls and the others decode the kept answer, so the
// fault tests first read a good answer, then set a fault, poll, clear it and read a neighbouring
// signal.
struct UpsType {
    const char* table;
    int port;
    const int* groupFirst;  // first signal of each group, then one past the last
    // The codes of the answer faults: bad CHKSUM, bad LENGTH digit.
    int badChecksum;
    int badLength;
};

void PrintTo(const UpsType& t, std::ostream* os) { *os << t.table; }

using varnex::test::kHipulseTable;
using varnex::test::kParadigmTable;
const UpsType kParadigm = {kParadigmTable.table, 11, kParadigmTable.groupFirst, 50205, 50205};
// The one code that differs between the types: a bad LENGTH gives 50208 here and 50205 on
// kParadigm.
const UpsType kHipulse = {kHipulseTable.table, 12, kHipulseTable.groupFirst, 50205, 50208};

class UpsEndToEnd : public varnex::test::UnitOnALine<::testing::TestWithParam<UpsType>> {
protected:
    std::unique_ptr<UpsGroupModel> model;

    void SetUp() override {
        const UpsType& t = GetParam();
        // The final 0 keeps a value already in the environment, so logging can be turned on from
        // outside the test.
        setenv("VARNEX_LOG", "off", 0);
        model.reset(dynamic_cast<UpsGroupModel*>(varnex::sim::CreateModel(t.table).release()));
        ASSERT_TRUE(model);
        ASSERT_TRUE(Start(t.table, *model, t.port));
    }
    // Hides the base's Read, so the call inside must be qualified; an unqualified one would find
    // only this overload.
    int Read(int address, int signal, std::string* text = nullptr) {
        return SimulatedUnit::Read(address, "cmd-" + std::to_string(signal), text);
    }
    // The first group whose successor starts beyond the signal is its group. Signals at or past
    // groupFirst[6] give -1; anything below the first boundary falls into group 0.
    int GroupOf(int signal) const {
        for (int g = 0; g < 6; ++g)
            if (signal < GetParam().groupFirst[g + 1]) return g;
        return -1;
    }
};

TEST_P(UpsEndToEnd, OneReadGivesTheUnitsValue) {
    std::string text;
    ASSERT_EQ(0, Read(3, 1, &text));
    EXPECT_NEAR(UpsReadingsOf(3, 0)[model->Group(0).fields[0].quantity], std::atof(text.c_str()), 1e-5);
    EXPECT_EQ(1u, server->RequestsServed());
}

// Every signal of the shipped table, in order, at units that tell different
// stories: each group polls once (its first signal) and every value is the
// one the unit reported in that answer.
TEST_P(UpsEndToEnd, AFullCycleReadsEverySignal) {
    const UpsType& t = GetParam();
    for (int address : {1, 5, 7, 20}) {
        const uint64_t before = server->RequestsServed();
        // Step 0 holds for the whole cycle because each address is new to this test and each group
        // is polled once. A second poll of a group would move its values on to step 1.
        const auto readings = UpsReadingsOf(address, 0);
        for (int n = 1; n < t.groupFirst[6]; ++n) {
            const int g = GroupOf(n);
            // Relies on the table listing a group's signals in the order of the model's fields:
            // the group's first signal is field 0.
            const auto& field = model->Group(g).fields[n - t.groupFirst[g]];
            std::string text;
            ASSERT_EQ(0, Read(address, n, &text)) << "cmd-" << n << " at " << address;
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // The whole text must be a number; atof alone would turn an empty or garbled value
            // into a plausible 0.
            ASSERT_TRUE(end != text.c_str() && *end == '\0') << "cmd-" << n << ": " << text;
            const double expected = field.encoding == varnex::sim::UpsEncoding::kFloat
                                        ? readings[field.quantity]
                                        : std::lround(readings[field.quantity]);
            EXPECT_NEAR(expected, value, 1e-5) << "cmd-" << n << " at " << address;
        }
        EXPECT_EQ(before + 6, server->RequestsServed()) << "one request per group";
    }
}

TEST_P(UpsEndToEnd, ValuesMoveFromPollToPoll) {
    std::string first, second;
    ASSERT_EQ(0, Read(2, 1, &first));
    ASSERT_EQ(0, Read(2, 1, &second));
    EXPECT_NE(first, second);
    EXPECT_NEAR(std::atof(first.c_str()), std::atof(second.c_str()), 1.0);
}

// 21 and 0 lie just outside the range, while the full cycle reads 1 and 20 with success. The
// refusal comes before anything is sent, as the count of 0 shows.
TEST_P(UpsEndToEnd, UnitsOutsideTheCacheAreRefused) {
    EXPECT_EQ(-1, Read(21, 1));
    EXPECT_EQ(-1, Read(0, 1));
    EXPECT_EQ(0u, server->RequestsServed());
}

struct FaultCase {
    const char* name;
    Faults faults;
    // Since 1 and 2 are markers, a fault whose real code is 1 or 2 cannot be listed here.
    int code;  // 1: the type's bad-CHKSUM code, 2: its bad-LENGTH code
};

// Lets each table row start from default faults and change just what it names.
Faults Make(void (*set)(Faults&)) {
    Faults f;
    set(f);
    return f;
}

const FaultCase kFaults[] = {
    {"bad_checksum", Make([](Faults& f) { f.badChecksum = true; }), 1},
    {"bad_length", Make([](Faults& f) { f.badLength = true; }), 2},
    {"rtn_04", Make([](Faults& f) { f.rtn = "04"; }), 4},
    {"rtn_16", Make([](Faults& f) { f.rtn = "16"; }), 16},
    {"rtn_80", Make([](Faults& f) { f.rtn = "80"; }), 65535},
    {"garbage_before", Make([](Faults& f) { f.garbage = "\x01\x02zz"; }), 0},  // dropped before the "~"
    {"bytes_after", Make([](Faults& f) { f.trailing = "~2601\r"; }), 0},
    {"in_pieces", Make([](Faults& f) { f.pieceSize = 7; f.pieceGapMs = 5; }), 0},
    {"slow_device", Make([](Faults& f) { f.delayMs = 400; }), 0},
};

TEST_P(UpsEndToEnd, FaultsGiveTheTypesCodesAndKeepTheLastAnswer) {
    const UpsType& t = GetParam();
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        const int first = t.groupFirst[1];  // group 2: its first signal polls, the next decodes
        std::string good;
        ASSERT_EQ(0, Read(4, first, &good));
        model->SetFaults(c.faults);
        // For bad_length the marker 2 becomes 50208 on kHipulse, while rtn_16 passes through as
        // 16.
        const int code = c.code == 1 ? t.badChecksum : c.code == 2 ? t.badLength : c.code;
        std::string text;
        // Created after the good read and ended right after the faulted one, so it covers that
        // exchange alone. Each case in kFaults still delivers a whole answer; silence and
        // truncation have their own test.
        varnex::test::LineRead read(*server);
        EXPECT_EQ(code, Read(4, first, &text));
        read.End();
        EXPECT_TRUE(read.EndedAtTheAnswer()) << "a whole answer ends the exchange";
        model->ClearFaults();
        std::string after;
        EXPECT_EQ(0, Read(4, first + 1, &after)) << "the cached answer still serves";
        EXPECT_FALSE(after.empty());
    }
}

TEST_P(UpsEndToEnd, SilenceAndTruncationCostTheAnswerWindow) {
    const UpsType& t = GetParam();
    // cmd-29 must be a polling signal in both tables, or the silent read below would be served
    // from this answer and give 0.
    ASSERT_EQ(0, Read(6, 29));
    Faults silent;
    silent.silent = true;
    model->SetFaults(silent);
    EXPECT_EQ(50203, Read(6, 29));
    // A new object, because adding truncate to silent would leave the unit mute and give 50203
    // again.
    Faults cut;
    cut.truncate = 60;  // no end byte: the window closes on 60 bytes
    model->SetFaults(cut);
    EXPECT_EQ(t.badChecksum, Read(6, 29));
    model->ClearFaults();
    EXPECT_EQ(0, Read(6, 30)) << "the last answer is served";
}

INSTANTIATE_TEST_SUITE_P(Types, UpsEndToEnd, ::testing::Values(kParadigm, kHipulse),
                         [](const ::testing::TestParamInfo<UpsType>& info) {
                             std::string name = info.param.table;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
