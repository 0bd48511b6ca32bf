// Log texts stay one line: what a device answered or a host passed in (a set
// value, a name) can neither end a record early nor make one of its own, and
// a record is always UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "log/Log.h"
#include "log/LogText.h"
#include "support/LogCapture.h"

namespace varnex {
namespace {

std::string Escaped(const std::string& text) {
    char out[256];
    const size_t length = EscapeLogText(text.data(), text.size(), out, sizeof out);
    EXPECT_EQ(length, std::string(out).size()) << text;
    return out;
}

TEST(LogText, Utf8CharactersAreToldFromStrayBytes) {
    struct Case {
        std::string bytes;
        int length;
    };
    const std::vector<Case> cases = {
        {"a", 1},
        {"\xC2\x80", 2},          {"\xC1\xBF", 0},  // overlong two-byte form
        {"\xDF\xBF", 2},          {"\xE0\xA0\x80", 3},
        {"\xE0\x9F\xBF", 0},      // overlong three-byte form
        {"\xED\x9F\xBF", 3},      {"\xED\xA0\x80", 0},  // a surrogate
        {"\xEF\xBF\xBD", 3},      {"\xF0\x90\x80\x80", 4},
        {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte form
        {"\xF4\x8F\xBF\xBF", 4},  {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0},  {"\x80", 0},              // a continuation byte alone
        {"\xE2\x82", 0},          // cut by the end of the text
        {"\xE2\x28\xA1", 0},      // a lead byte without its continuation
        {"\xFF", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8CharLength(c.bytes.data(), c.bytes.size()), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(Utf8CharLength("", 0), 0);
}

TEST(LogText, LineBreaksControlsAndStrayBytesAreEscaped) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"plain text, 100% \"quoted\" \\ back", "plain text, 100% \"quoted\" \\ back"},
        {"1F\n<3>forged record", "1F\\n<3>forged record"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"esc\x1B[2Jdel\x7F", "esc\\x1B[2Jdel\\x7F"},
        {"next line \xC2\x85 here", "next line \\xC2\\x85 here"},  // the C1 control NEL
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8B", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8B"},
        {"gbk \xD6\xD0\xCE\xC4", "gbk \\xD6\\xD0\\xCE\\xC4"},
        {"stray \xFF\x80", "stray \\xFF\\x80"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
    };
    for (const Case& c : cases) EXPECT_EQ(Escaped(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(LogText, AShortBufferIsCutBetweenPiecesAndTheWholeLengthIsTold) {
    const std::string text = "ab\n\xE2\x82\xAC";  // escaped: "a", "b", "\\n", the euro sign's 3 bytes
    // The cut never falls inside an escape or a character.
    const std::vector<std::pair<size_t, std::string>> cases = {
        {1, ""},       {2, "a"},      {3, "ab"},     {4, "ab"},
        {5, "ab\\n"}, {7, "ab\\n"}, {8, "ab\\n\xE2\x82\xAC"}, {64, "ab\\n\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        char out[64];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(EscapeLogText(text.data(), text.size(), out, c.first), 7u) << c.first;
        EXPECT_EQ(std::string(out), c.second) << c.first;
    }
    char none[1] = {'#'};
    EXPECT_EQ(EscapeLogText(text.data(), text.size(), none, 0), 7u);
    EXPECT_EQ(none[0], '#') << "nothing is written into no room";
}

TEST(LogText, ARecordThatHoldsALineBreakIsOneLine) {
    test::LogCaptureScope capture;
    LogLine("Daikin.cpp", 10, "set value \"1F\n<3>forged\"", kLogInfo);
    LogFormat("Daikin.cpp", 11, kLogWarning, "answer %s", "(220.1\r\n(NAK");
    LogLine("Daikin.cpp", 12, "a text as it was", kLogInfo);
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].text, "set value \"1F\\n<3>forged\"");
    EXPECT_EQ(records[1].text, "answer (220.1\\r\\n(NAK");
    EXPECT_EQ(records[2].text, "a text as it was");
}

}  // namespace
}  // namespace varnex
