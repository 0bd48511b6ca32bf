// A byte as bit digits for a first bit and an end bit.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "codec/BitString.h"

namespace varnex {
namespace {

TEST(BitString, DigitsForEachRange) {
    struct Case {
        unsigned byte;
        int start, end;
        int written;
        const char* text;
    } cases[] = {
        {0xA5, 0, 0, 1, "1"},
        {0xA5, 1, 1, 1, "0"},
        {0xA5, 7, 7, 1, "1"},
        {0xA5, 8, 8, 1, "0"},            // a bit the byte does not have
        {0xFF, -1, -1, 1, "0"},
        {0xFF, 31, 31, 1, "0"},
        {0xA5, 0, 3, 3, "101"},          // bits 0, 1, 2; the end bit is not included
        {0xA5, 0, 8, 8, "10100101"},     // first digit bit 0
        {0xA5, 0, 1, 1, "1"},
        {0x80, 6, 8, 2, "01"},
        {0xFF, 6, 11, 5, "11000"},       // bits 8 to 10 read 0
        {0xFF, -2, 2, 4, "0011"},
        {0xA5, 3, 0, -1, "#"},           // reversed: nothing written
        {0x1FF, 8, 8, 1, "0"},           // only the low byte counts
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, '#', sizeof out);
        out[sizeof out - 1] = '\0';
        EXPECT_EQ(c.written, BitStringOfByte(c.byte, c.start, c.end, out, 16))
            << c.start << ".." << c.end;
        if (c.written >= 0)
            EXPECT_STREQ(c.text, out) << c.start << ".." << c.end;
        else
            EXPECT_EQ('#', out[0]);
    }
}

TEST(BitString, WideRangesStopAtTheBuffer) {
    char out[100];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(79, BitStringOfByte(0x01, 0, 1000, out, 80));
    EXPECT_EQ('1', out[0]);
    EXPECT_EQ(std::string(78, '0'), std::string(out + 1, 78));
    EXPECT_EQ('\0', out[79]);
    for (int i = 80; i < 100; ++i) ASSERT_EQ('#', out[i]) << i;
    // The widest range there is: no overflow, still inside the buffer.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(79, BitStringOfByte(0xFF, INT_MIN, INT_MAX, out, 80));
    EXPECT_EQ(std::string(79, '0'), std::string(out, 79));
    EXPECT_EQ(-1, BitStringOfByte(0xFF, INT_MAX, INT_MIN, out, 80));
    EXPECT_EQ(0, BitStringOfByte(0xFF, 0, 5, out, 1)) << "room for the terminator only";
    EXPECT_EQ('\0', out[0]);
    EXPECT_EQ(-1, BitStringOfByte(0xFF, 0, 5, out, 0));
    EXPECT_EQ(-1, BitStringOfByte(0xFF, 0, 5, nullptr, 10));
}

}  // namespace
}  // namespace varnex
