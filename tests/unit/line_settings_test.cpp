// The line settings' text: the names the collector's config reads, and the
// short form ("9600 8N1") the plan and the type list show.
#include <gtest/gtest.h>

#include <string>

#include "platform/LineSettings.h"

using namespace varnex;
using namespace varnex::platform;

namespace {

// Both loops run until the name function returns nullptr, so a code added at the end of either
// table is tested with no change here.
TEST(LineSettingsText, EveryNamedCodeReadsBackAsItself) {
    for (int code = 0; ParityName(code) != nullptr; ++code) {
        // No code is 99, so a parser that returns true without writing its result fails the
        // comparison.
        uint8_t read = 99;
        ASSERT_TRUE(ParseParity(ParityName(code), &read)) << ParityName(code);
        EXPECT_EQ(code, read) << ParityName(code);
    }
    for (int code = 0; StopBitsName(code) != nullptr; ++code) {
        uint8_t read = 99;
        ASSERT_TRUE(ParseStopBits(StopBitsName(code), &read)) << StopBitsName(code);
        EXPECT_EQ(code, read) << StopBitsName(code);
    }
    // The loops would pass without a single turn if code 0 had no name. These lines pin the ends
    // of the tables: parities are 0 to 4, stop bits 0 to 2.
    EXPECT_STREQ("space", ParityName(4));
    EXPECT_EQ(nullptr, ParityName(5));
    EXPECT_EQ(nullptr, ParityName(-1));
    EXPECT_STREQ("1.5", StopBitsName(1));
    EXPECT_EQ(nullptr, StopBitsName(3));
}

TEST(LineSettingsText, NamesAreReadWholeAndParityInAnyLetterCase) {
    // A stop bits code is not the number of bits: "1.5" is code 1 and "2" is code 2. So "0" is
    // refused although 0 is a valid code.
    struct Case {
        const char* text;
        bool parity;  // read as a parity, else as stop bits
        bool ok;
        int code;
    } cases[] = {
        {"Even", true, true, 2},   {"MARK", true, true, 3},     {"none", true, true, 0},
        {"", true, false, 0},      {"od", true, false, 0},      {"oddx", true, false, 0},
        {"even ", true, false, 0}, {"n", true, false, 0},       {"1", false, true, 0},
        {"1.5", false, true, 1},   {"2", false, true, 2},       {"1.0", false, false, 0},
        {"0", false, false, 0},    {"", false, false, 0},       {"15", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parity ? "parity " : "stop ") + "\"" + c.text + "\"");
        uint8_t code = 77;
        const bool ok = c.parity ? ParseParity(c.text, &code) : ParseStopBits(c.text, &code);
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.ok ? c.code : 77, code) << "a refused text leaves the code as it was";
    }
}

// The fields are baud rate, byte size, parity, stop bits: {1200, 7, 2, 1} gives "1200 7E1.5".
// Parity 5 and stop bits 3 are the first codes past their tables, and each gets its own question
// mark.
TEST(LineSettingsText, TheShortFormShowsNumbersAndAQuestionMarkForAnUnknownCode) {
    struct Case {
        LineSettings line;
        const char* text;
    } cases[] = {
        {LineSettings{}, "9600 8N1"},
        {{1200, 7, 2, 1}, "1200 7E1.5"},
        {{115200, 5, 4, 2}, "115200 5S2"},
        {{2400, 8, 1, 0}, "2400 8O1"},
        {{9600, 8, 5, 3}, "9600 8??"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, DescribeLine(c.line));
}

TEST(LineSettingsText, SettingsAreEqualOnlyWhenEveryFieldIs) {
    const LineSettings usual;
    EXPECT_EQ(usual, (LineSettings{9600, 8, 0, 0}));
    // Each of these differs from the usual settings in one field, so a comparison that skipped a
    // field would fail here.
    for (const LineSettings& other : {LineSettings{19200, 8, 0, 0}, LineSettings{9600, 7, 0, 0},
                                      LineSettings{9600, 8, 2, 0}, LineSettings{9600, 8, 0, 2}})
        EXPECT_NE(usual, other) << DescribeLine(other);
}

}  // namespace
