// The simulated text-line UPS units: which requests they answer, at which
// addresses, and that their values move a little from poll to poll.
#include <gtest/gtest.h>

#include <string>

#include "sim/models/CommandLineUpsModel.h"
#include "sim/models/TextUps.h"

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

}  // namespace
}  // namespace varnex::sim
