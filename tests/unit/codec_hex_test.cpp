// Hexadecimal digits, the frame checksum and the LENGTH checksum digit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/Hex.h"

namespace varnex {
namespace {

// Pins the hexadecimal conversions first and then the frame checks that use such digits. Complete
// frames in the tables start with '~', hold LENGTH at positions 9 to 12 and end with four checksum
// digits and CR. Expected values are written out as literals, and two round trips tie pairs of
// functions together: HexDigit with HexValue, and LengthField with LengthOk for the lengths 0 to
// 4095.
struct HexValueCase {
    char c;
    int value;
};

TEST(HexValue, DigitsInBothCasesAndTheSignedFallback) {
    // A character that is no digit comes back as its signed code, with no error: 'G' gives 71 and
    // '\xFF' gives -1. Callers therefore can get values outside 0 to 15.
    const HexValueCase cases[] = {
        {'0', 0},   {'9', 9},     {'A', 10},   {'F', 15},     {'a', 10},  {'f', 15},
        {'G', 71},  {'g', 103},   {'@', 64},   {'/', 47},     {':', 58},  {' ', 32},
        {'\0', 0},  {'\x7F', 127}, {'\x80', -128}, {'\xFF', -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexValue(c.c), c.value) << "character code " << static_cast<int>(c.c);
    }
}

TEST(HexDigit, UsesTheLowFourBits) {
    const std::string digits = "0123456789ABCDEF";
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(HexDigit(v), digits[v]) << v;
        EXPECT_EQ(HexValue(HexDigit(v)), v) << v;
    }
    EXPECT_EQ(HexDigit(0x1A), 'A');
    EXPECT_EQ(HexDigit(-1), 'F');
}

TEST(ToUpper, MovesOnlyLowerCaseLetters) {
    EXPECT_EQ(ToUpperChar('a'), 'A');
    EXPECT_EQ(ToUpperChar('z'), 'Z');
    // '`' and '{' are the neighbours of 'a' and 'z' in ASCII, and 0xE1 is 'a' with the top bit
    // set.
    EXPECT_EQ(ToUpperChar('`'), '`');
    EXPECT_EQ(ToUpperChar('{'), '{');
    EXPECT_EQ(ToUpperChar('\xE1'), '\xE1');

    char text[] = "fd35 ~az{`09Z";
    // The result is the length of the text, 13, not the four letters changed.
    EXPECT_EQ(ToUpperText(text), 13);
    EXPECT_STREQ(text, "FD35 ~AZ{`09Z");
    char empty[] = "";
    EXPECT_EQ(ToUpperText(empty), 0);
    EXPECT_EQ(ToUpperText(nullptr), 0);
}

struct ChecksumCase {
    std::string data;
    std::string text;
};

TEST(FrameChecksum, TwosComplementOfTheSignedSumWithoutLeadingZeros) {
    // The character '1' has code 49, and 65536 - 49 = 0xFFCF. For 600 times '~' the sum is 75600,
    // which wraps to 10064, and 65536 - 10064 = 0xD8B0.
    const ChecksumCase cases[] = {
        {"20014642E00201", "FD35"},
        {"10012A430000", "FDA4"},
        {"10012A41E00200", "FD2F"},
        {"1", "FFCF"},
        {"", "0"},
        {"\xFF", "1"},              // -1: the character counts as a signed byte
        {"\x80", "80"},             // -128: fewer than four digits
        {std::string(600, '~'), "D8B0"},   // the 16-bit sum wraps
        {"fd35", "FECE"},           // letter case of the data counts, the text is upper case
    };
    for (const auto& c : cases) {
        char out[8];
        // Filled with a non-zero byte so that a write behind four digits and their NUL shows at
        // out[5].
        std::memset(out, 'x', sizeof out);
        FrameChecksum(c.data.data(), out, static_cast<int>(c.data.size()));
        EXPECT_STREQ(out, c.text.c_str()) << c.data;
        EXPECT_EQ(out[5], 'x') << "wrote past five bytes for " << c.data;
    }
}

TEST(ChecksumOfFrame, CoversPositionsOneToNMinusSix) {
    const std::string frame = "~20014642E00201FD35\r";
    char out[5];
    // The frame has 20 characters, so the sum covers positions 1 to 14, from '2' to the last INFO
    // digit.
    ChecksumOfFrame(frame.data(), out, static_cast<int>(frame.size()));
    EXPECT_STREQ(out, "FD35");
    // The received CHKSUM and CR do not take part.
    const std::string other = "~20014642E0020100Z0\n";
    ChecksumOfFrame(other.data(), out, static_cast<int>(other.size()));
    EXPECT_STREQ(out, "FD35");
}

struct FrameCase {
    const char* what;
    std::string frame;
    bool ok;
};

TEST(ChecksumOk, ComparesTheFourReceivedDigitsInEitherCase) {
    const FrameCase cases[] = {
        {"good", "~20014642E00201FD35\r", true},
        {"lower case", "~20014642E00201fd35\r", true},
        {"mixed case", "~20014642E00201Fd35\r", true},
        {"one digit off", "~20014642E00201FD36\r", false},
        {"data changed", "~20014642E00202FD35\r", false},
        {"digits swapped", "~20014642E0020135FD\r", false},
        // The computed "80" has two digits: no received text can match it.
        {"short computed text", std::string("~\x80" "80\0\0\r", 8), false},
        // Three digits "100" and their NUL against the same four received bytes.
        {"three computed digits", std::string("~\x80\x80\0" "100\0\r", 9), false},
        {"short computed text, digits padded", "~\x80" "0080\r", false},
        {"nothing before CHKSUM", "~0000\r", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChecksumOk(c.frame.data(), static_cast<int>(c.frame.size())), c.ok) << c.what;
    }
}

TEST(ChecksumOk, FalseForFramesTooShortToHoldChecksum) {
    const std::string frame = "~FD35\r";
    // Six is the least that holds '~', four digits and CR.
    for (int n = -1; n < 6; ++n) EXPECT_FALSE(ChecksumOk(frame.data(), n)) << n;
    EXPECT_FALSE(ChecksumOk(nullptr, 20));
}

TEST(LengthOk, ChecksumDigitAgainstTheLengthIdentifier) {
    // The four LENGTH digits must add up to a multiple of 16: E002 gives 14 + 2 = 16, 3FFF gives 3
    // + 45 = 48, and 4FFF gives 49 and fails.
    const FrameCase cases[] = {
        {"E002", "~20014642E00201FD35\r", true},
        {"D002", "~20014642D00201FD35\r", false},
        {"0000", "~200146420000", true},
        {"lower-case checksum digit", "~20014642e002", true},
        {"lower-case LENID", "~200146426a00", true},
        {"C004", "~10012AE7C0040100FCB7\r", true},
        {"3FFF", "~200146423FFF", true},
        {"4FFF", "~200146424FFF", false},
        // Non-hexadecimal characters count by their code: -(71) mod 16 = 9.
        {"9G00", "~200146429G00", true},
        {"\\xFF as -1", "~200146421\xFF" "00", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LengthOk(c.frame.data(), static_cast<int>(c.frame.size())), c.ok) << c.what;
    }
}

TEST(LengthOk, FalseForFramesTooShortToHoldLength) {
    const std::string frame = "~200146420000";
    EXPECT_TRUE(LengthOk(frame.data(), 13));
    for (int n = -1; n < 13; ++n) EXPECT_FALSE(LengthOk(frame.data(), n)) << n;
    EXPECT_FALSE(LengthOk(nullptr, 20));
}

TEST(CheckLength, ZeroOrTheFailureCode) {
    const std::string good = "~20014642E00201FD35\r";
    const std::string bad = "~20014642D00201FD35\r";
    EXPECT_EQ(CheckLength(good.data(), static_cast<int>(good.size())), 0);
    EXPECT_EQ(CheckLength(bad.data(), static_cast<int>(bad.size())), 60205);
    EXPECT_EQ(CheckLength(bad.data(), static_cast<int>(bad.size()), 123), 123);
    // Twelve characters end inside LENGTH, so a good frame cut there gives the caller's failure
    // code too.
    EXPECT_EQ(CheckLength(good.data(), 12, 7), 7);
}

struct LengthFieldCase {
    int infoLength;
    std::string field;
};

TEST(LengthField, ChecksumDigitThenThreeDigits) {
    // 18 is 0x012; its digits add up to 3, and 16 - 3 = 13 makes the first digit D. Lengths
    // outside 0 to 4095 are clamped to the nearer end.
    const LengthFieldCase cases[] = {
        {0, "0000"},   {2, "E002"},    {4, "C004"},    {18, "D012"},
        {4095, "3FFF"}, {-5, "0000"},  {5000, "3FFF"},
    };
    for (const auto& c : cases) {
        char out[5] = {'x', 'x', 'x', 'x', 'x'};
        LengthField(c.infoLength, out);
        EXPECT_EQ(std::string(out, 4), c.field) << c.infoLength;
        EXPECT_EQ(out[4], 'x') << c.infoLength;
    }
}

TEST(LengthField, EveryLengthPassesLengthOk) {
    std::string frame = "~20014642????";
    for (int length = 0; length <= 0xFFF; ++length) {
        // Writes four characters and no terminator, so the frame keeps its size of 13.
        LengthField(length, &frame[9]);
        ASSERT_TRUE(LengthOk(frame.data(), static_cast<int>(frame.size()))) << frame;
    }
}

}  // namespace
}  // namespace varnex
