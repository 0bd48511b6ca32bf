// The simulated text-line UPS units: which requests they answer, at which
// addresses, and that their values move a little from poll to poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/SerialHandle.h"
#include "sim/PtyServer.h"
#include "sim/models/CommandLineUpsModel.h"
#include "sim/models/StatusLineUpsModel.h"
#include "sim/models/TextUps.h"
#include "support/LineRead.h"
#include "support/TempDir.h"

namespace varnex::sim {
namespace {

TEST(SimCommandLineUps, AnswersByCommandAndAddress) {
    struct Case {
        bool addressed;
        std::string request;
        std::string answer;  // "" no answer; "*" any line of the unit
    } cases[] = {
        {false, "Q1\r", TextUpsStatusLine(TextUpsStatusOf(1, 0))},
        {false, "QF\r", TextUpsRatingLine(TextUpsStatusOf(1, 0))},
        {false, "QI\r", TextUpsIdentityLine(1)},
        {false, "XYZ\r", "(NAK\r"},
        {false, "Q1,05\r", "(NAK\r"},
        {true, "Q1,05\r", TextUpsStatusLine(TextUpsStatusOf(5, 0))},
        {true, "QB,0a\r", TextUpsBatteryLine(TextUpsStatusOf(10, 0))},
        {true, "QL,14\r", TextUpsOutputLine(TextUpsStatusOf(20, 0))},
        {true, "Q1,15\r", ""},  // address 21: nobody there
        {true, "Q1,00\r", ""},
        {true, "Q1\r", ""},     // not an addressed request
        {true, "Q1;01\r", ""},
        {true, "Q1,0G\r", ""},
    };
    for (const Case& c : cases) {
        CommandLineUpsModel model(c.addressed);
        EXPECT_EQ(c.answer, model.Handle(c.request).frame) << c.request;
    }
}

TEST(SimCommandLineUps, LinesHaveFixedFieldsAndValuesMoveFromPollToPoll) {
    CommandLineUpsModel model(true);
    std::string first = model.Handle("Q1,03\r").frame;
    std::string second = model.Handle("Q1,03\r").frame;
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
    EXPECT_EQ(2, model.Polls(3));
    EXPECT_EQ(0, model.Polls(4)) << "each unit counts its own polls";
    EXPECT_EQ(47u, first.size());
    EXPECT_EQ('\r', first.back());
    EXPECT_EQ(TextUpsStatusLine(TextUpsStatusOf(3, 1)), second);
    for (int poll = 0; poll < 12; ++poll) {
        for (int address : {1, 7, 20}) {
            const TextUpsStatus s = TextUpsStatusOf(address, poll);
            EXPECT_EQ(47u, TextUpsStatusLine(s).size());
            EXPECT_EQ(22u, TextUpsRatingLine(s).size());
            EXPECT_EQ(19u, TextUpsBatteryLine(s).size());
            EXPECT_EQ(21u, TextUpsOutputLine(s).size());
        }
    }
    EXPECT_EQ(39u, TextUpsIdentityLine(1).size());
}

// A unit that talks by itself: its lines reach the line on their own
// schedule, whole, and stop when it is told to be silent.
TEST(SimStatusLineUps, SendsItsLineEveryIntervalUnasked) {
    test::TempDir folder;
    setenv("VARNEX_COM_DIR", folder.path().c_str(), 1);
    StatusLineUpsModel model(40);
    PtyServer server(model, folder.path(), 9);
    ASSERT_TRUE(server.Start()) << server.Error();
    platform::SerialHandle line;
    ASSERT_TRUE(line.Open(9) && line.Configure(platform::LineSettings{}));
    std::string got;
    // Three lines, however long they take; the deadline only ends a wait for
    // a unit that never talks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::count(got.begin(), got.end(), '\r') < 3 && std::chrono::steady_clock::now() < deadline) {
        if (!line.WaitInput(100)) continue;
        char buffer[256];
        int n = line.ReadQueued(buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_GE(std::count(got.begin(), got.end(), '\r'), 3) << got;
    const std::string first = got.substr(0, got.find('\r') + 1);
    EXPECT_EQ(77u, first.size()) << first;
    EXPECT_EQ('(', first[0]);
    EXPECT_EQ(0u, server.RequestsServed());
    EXPECT_GE(server.UnpromptedSent(), 3u);
    // Silent: nothing more comes.
    Faults silent;
    silent.silent = true;
    model.SetFaults(silent);
    // Every line made before the silence has gone out once the server has
    // had a turn since; what is left of them is read off, by the count of
    // bytes the server wrote.
    ASSERT_TRUE(test::WaitForATurn(server));
    const uint64_t written = server.BytesSent();
    uint64_t taken = got.size();
    char drain[1024];
    while (taken < written && line.WaitInput(5000)) {
        int n = line.ReadQueued(drain, sizeof drain);
        if (n > 0) taken += static_cast<uint64_t>(n);
    }
    EXPECT_EQ(written, taken);
    EXPECT_FALSE(line.WaitInput(200));
    line.Close();
    server.Stop();
    unsetenv("VARNEX_COM_DIR");
}

}  // namespace
}  // namespace varnex::sim
