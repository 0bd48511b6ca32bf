// A unit whose line goes away mid-run and comes back, through the four
// calls of the shared library: while it is gone, reads that poll give the
// driver's code at once and the others are served from the last answer;
// when it is back, the next poll goes through without a new Init.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/Models.h"
#include "support/SimulatedUnit.h"

using varnex::sim::PtyServer;

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct LineType {
    const char* table;
    int port;
    int address;
    const char* poll;    // a signal that always polls
    const char* cached;  // a signal of the same answer that is served from the cache
    int writeCode;       // the driver's code for a request it could not write
    bool clearsValue;    // the driver empties the host's buffer on every read
};

void PrintTo(const LineType& t, std::ostream* os) { *os << t.table; }

class LineLost : public varnex::test::UnitOnALine<::testing::TestWithParam<LineType>> {
protected:
    std::unique_ptr<varnex::sim::DeviceModel> model;

    void SetUp() override {
        const LineType& t = GetParam();
        setenv("VARNEX_LOG", "off", 0);
        model = varnex::sim::CreateModel(t.table);
        ASSERT_TRUE(model);
        ASSERT_TRUE(Start(t.table, *model, t.port));
    }
    // The buffer starts with what *text holds, so that a test sees it left alone.
    int Read(const char* signal, std::string* text = nullptr) {
        if (text) return ReadOver(GetParam().address, signal, text);
        return SimulatedUnit::Read(GetParam().address, signal);
    }
};

TEST_P(LineLost, CodesWhileGoneCacheWhileFreshAndServiceResumes) {
    const LineType& t = GetParam();
    std::string polled, cached;
    ASSERT_EQ(0, Read(t.poll, &polled));
    ASSERT_EQ(0, Read(t.cached, &cached));

    // The simulator's terminal closes and its link goes: the unit is gone.
    server->Stop();
    for (int i = 0; i < 3; ++i) {
        std::string text = "untouched";
        // The write's code, not the silent line's: the gone line was not waited on.
        EXPECT_EQ(t.writeCode, Read(t.poll, &text)) << "poll " << i;
        EXPECT_EQ(t.clearsValue ? "" : "untouched", text);
        std::string again;
        EXPECT_EQ(0, Read(t.cached, &again)) << "the last answer serves while fresh";
        EXPECT_EQ(cached, again);
    }

    // A new terminal under the same link: the next poll goes through it.
    ASSERT_TRUE(server->Start()) << server->Error();
    std::string text;
    EXPECT_EQ(0, Read(t.poll, &text));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(1u, server->RequestsServed());
}

// Gone and back between two polls, unseen by any exchange: the next poll
// finds the old line hung up and goes through the new one.
TEST_P(LineLost, ALineReplacedBetweenTwoPollsIsPickedUp) {
    const LineType& t = GetParam();
    std::string polled;
    ASSERT_EQ(0, Read(t.poll, &polled));
    server->Stop();
    ASSERT_TRUE(server->Start()) << server->Error();
    std::string text;
    EXPECT_EQ(0, Read(t.poll, &text));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(1u, server->RequestsServed());
}

// The terminal's device side closes while the link stays: the line hangs
// up under the port, and nothing can be opened in its place.
// A unit that only talks by itself: while its line is gone a listen hears
// nothing at once, and once the line is back the next listen opens it again
// and hears the unit, with no new Init.
class ListeningLineLost : public varnex::test::UnitOnALine<::testing::Test> {
protected:
    std::unique_ptr<varnex::sim::DeviceModel> model;

    void SetUp() override {
        setenv("VARNEX_LOG", "off", 0);
        model = varnex::sim::CreateModel("santak_q4.ini");
        ASSERT_TRUE(model);
        ASSERT_TRUE(Start("santak_q4.ini", *model, 25));
    }
};

TEST_F(ListeningLineLost, TheUnitIsHeardAgainOnceItsLineIsBack) {
    ASSERT_EQ(0, SimulatedUnit::Read(1, "cmd-11"));
    server->Stop();
    auto start = Clock::now();
    EXPECT_EQ(50203, SimulatedUnit::Read(1, "cmd-11"));
    EXPECT_LT(MsSince(start), 1500) << "a gone line is not waited on";
    ASSERT_TRUE(server->Start()) << server->Error();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, SimulatedUnit::Read(1, "cmd-11")) << "listen " << i;
}

TEST_P(LineLost, AHungUpLineKeepsGivingItsCodeUntilTheUnitIsBack) {
    const LineType& t = GetParam();
    ASSERT_EQ(0, Read(t.poll));
    const std::string link = server->LinkPath();
    server->Stop();
    // The link is left pointing where the unit's terminal was. (Not at its
    // old pseudo-terminal path: another test may be given that number at
    // once, and the link would then lead to a live line.)
    const std::string gone = link + ".gone";
    ASSERT_EQ(0, symlink(gone.c_str(), link.c_str()));
    EXPECT_EQ(t.writeCode, Read(t.poll));
    EXPECT_EQ(t.writeCode, Read(t.poll));
    std::remove(link.c_str());
    ASSERT_TRUE(server->Start()) << server->Error();
    EXPECT_EQ(0, Read(t.poll));
}

INSTANTIATE_TEST_SUITE_P(
    Types, LineLost,
    ::testing::Values(LineType{"batteryadu.ini", 21, 3, "cmd-3", "cmd-4", 50206, false},
                      LineType{"Paradigmups.ini", 22, 2, "cmd-1", "cmd-2", 50207, false},
                      LineType{"daikin.ini", 23, 1, "cmd-2", "cmd-3", 50206, false},
                      LineType{"dme3000.ini", 24, 1, "cmd-11", "cmd-12", 50209, true}),
    [](const ::testing::TestParamInfo<LineType>& info) {
        std::string name = info.param.table;
        return name.substr(0, name.find('.'));
    });

}  // namespace
