// The typed value decoders: what each type makes of a field, and that the
// output window and the stored answer are never left.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "codec/ValueDecoder.h"

namespace varnex {
namespace {

// Runs DecodeValue on literal fields and checks two things: the bytes it writes and the bytes it
// leaves alone. Decode wraps a field in a FieldView that starts at index 0; tests about positions
// outside the answer build the view themselves. Where bytes must stay unchanged, a test calls
// PoisonFrom before decoding and UntouchedFrom with the same or a later position afterwards. The
// constructor zeroes the value area, so text from types that add no terminator can still be read
// with Text().
constexpr int kValueMax = 80;
constexpr int kGuard = 32;
constexpr char kPoison = '\x5A';

// An 80-byte value buffer, zeroed, followed by a poisoned guard region.
struct ValueBuffer {
    char bytes[kValueMax + kGuard];

    // CHAR adds to what the buffer holds, and UINT and ONEBYTE write no terminator, so these types
    // need zeros here to give readable text.
    ValueBuffer() {
        std::memset(bytes, 0, kValueMax);
        std::memset(bytes + kValueMax, kPoison, kGuard);
    }
    // Poisons everything from `from` on.
    void PoisonFrom(int from) { std::memset(bytes + from, kPoison, sizeof bytes - from); }
    // True when nothing from `from` on has changed since PoisonFrom(from).
    bool UntouchedFrom(int from) const {
        for (size_t i = static_cast<size_t>(from); i < sizeof bytes; ++i) {
            if (bytes[i] != kPoison) return false;
        }
        return true;
    }
    std::string Text() const {
        const char* end = std::find(bytes, bytes + kValueMax, '\0');
        return std::string(bytes, static_cast<size_t>(end - bytes));
    }
};

int Decode(const char* type, const std::string& field, ValueBuffer& buffer, int len,
           int firstBit = 0, int lastBit = 0, int outCap = kValueMax) {
    // len goes to DecodeValue apart from the field's real size, so a case can claim more or fewer
    // characters than the field has.
    FieldView view(field.data(), static_cast<int>(field.size()), 0);
    return DecodeValue(type, view, buffer.bytes, outCap, len, firstBit, lastBit);
}

struct DecodeCase {
    const char* type;
    std::string field;
    int len;
    int firstBit;
    int lastBit;
    std::string text;
};

// A FLOAT field holds its bytes lowest first: "0000803F" is 0x3F800000, which is 1.0. WORD and
// SHORT hold the high byte first, so "0102" is 1 * 256 + 2 = 258.
TEST(DecodeValue, TextOfEachType) {
    // BYTE takes the last whole pair inside len: with "12AB", len 4 gives AB = 171, len 3 gives 12
    // = 18, and len 1 holds no pair and gives 0. BIT writes the lowest bit first and stops before
    // lastBit, so bits 0 to 4 of 05 are 1, 0, 1, 0; equal bounds still give that one bit. CHAR
    // drops an odd last digit.
    const DecodeCase cases[] = {
        {"FLOAT", "0000803F", 8, 0, 0, "1.000000"},
        {"FLOAT", "00002041", 8, 0, 0, "10.000000"},
        {"FLOAT", "0000803f", 8, 0, 0, "1.000000"},
        {"FLOAT", "000080BF", 8, 0, 0, "-1.000000"},
        {"FLOAT", "0000C03F00", 2, 0, 0, "1.500000"},   // always eight characters
        {"FLOAT", "FFFF7F7F", 8, 0, 0, "340282346638528859811704183484516925440.000000"},
        {"WORD", "0102", 4, 0, 0, "258"},
        {"WORD", "FFFF", 4, 0, 0, "65535"},
        {"SHORT", "FFFF", 4, 0, 0, "65535"},   // printed unsigned
        {"SHORT", "8000", 4, 0, 0, "32768"},
        {"SHORT", "0102", 4, 0, 0, "258"},
        // Non-hexadecimal low digit 'p' (0x70): 0x10 + 0x70 against 0x10 | 0x70.
        {"WORD", "1p00", 4, 0, 0, "32768"},
        {"SHORT", "1p00", 4, 0, 0, "28672"},
        {"BYTE", "12AB", 4, 0, 0, "171"},
        {"BYTE", "12AB", 1, 0, 0, "0"},
        {"BYTE", "12AB", 0, 0, 0, "0"},
        {"BYTE", "12AB", 3, 0, 0, "18"},
        {"BYTE", "12ABC", 5, 0, 0, "171"},
        {"BYTE", "12ab", 4, 0, 0, "171"},
        {"BIT", "05", 2, 2, 2, "1"},
        {"BIT", "35", 2, 2, 2, "1"},   // the code of '5' becomes 5 = 101
        {"BIT", "35", 2, 4, 4, "0"},
        {"BIT", "80", 2, 6, 8, "01"},
        {"BIT", "41", 2, 0, 4, "0101"},   // the code of 'A' becomes 10
        {"BIT", "FF", 2, 0, 8, "11111111"},
        {"BIT", "FF", 2, 6, 10, "1100"},   // bits above 7 are 0
        {"BIT", "FF", 2, 9, 9, "0"},
        {"BIT", "FF", 2, -1, -1, "0"},
        {"BIT", "05", 1, 0, 0, "0"},   // len below 2: the byte is 0
        {"BIT", "05FF", 4, 0, 4, "1010"},   // only the first pair counts
        {"BIT", "05", 2, 3, 2, ""},   // lastBit below firstBit: nothing written
        {"UINT", "12AB", 4, 0, 0, "12AB"},
        {"UINT", "12AB", 2, 0, 0, "12"},
        {"ONEBYTE", "Z9", 2, 0, 0, "Z"},
        {"CHAR", "414243", 6, 0, 0, "ABC"},
        {"CHAR", "414243", 5, 0, 0, "AB"},
    };
    for (const auto& c : cases) {
        ValueBuffer buffer;
        EXPECT_EQ(Decode(c.type, c.field, buffer, c.len, c.firstBit, c.lastBit), 0);
        EXPECT_EQ(buffer.Text(), c.text)
            << c.type << " of " << c.field << " len " << c.len << " bits " << c.firstBit << "-"
            << c.lastBit;
        EXPECT_TRUE(buffer.UntouchedFrom(kValueMax)) << c.type << " of " << c.field;
    }
}

// Type names match by exact case and full length. The return value is 0 here as well, so the
// untouched buffer is what shows that nothing was decoded.
TEST(DecodeValue, UnknownTypesLeaveTheBufferAlone) {
    for (const char* type : {"float", "FLOATX", "FLOA", "", " WORD", "Bit"}) {
        ValueBuffer buffer;
        buffer.PoisonFrom(0);
        EXPECT_EQ(Decode(type, "0000803F", buffer, 8, 0, 3), 0);
        EXPECT_TRUE(buffer.UntouchedFrom(0)) << '"' << type << '"';
    }
}

TEST(DecodeValue, UintAndOneByteAddNoTerminator) {
    ValueBuffer buffer;
    buffer.PoisonFrom(0);
    Decode("UINT", "12AB", buffer, 2);
    EXPECT_EQ(std::string(buffer.bytes, 2), "12");
    EXPECT_TRUE(buffer.UntouchedFrom(2));

    buffer.PoisonFrom(0);
    // ONEBYTE copies its character even with len 0.
    Decode("ONEBYTE", "Q", buffer, 0);
    EXPECT_EQ(buffer.bytes[0], 'Q');
    EXPECT_TRUE(buffer.UntouchedFrom(1));
}

TEST(DecodeValue, CharAddsToWhatTheBufferHolds) {
    ValueBuffer buffer;
    buffer.PoisonFrom(0);
    // 0x41 + 1 = 0x42, which is 'B'; a decoder that overwrote the byte would leave 'A'.
    buffer.bytes[0] = 1;
    buffer.bytes[1] = '\x80';
    Decode("CHAR", "4190", buffer, 4);
    EXPECT_EQ(buffer.bytes[0], 'B');
    EXPECT_EQ(buffer.bytes[1], '\x10');   // 0x80 + 0x90 wraps
    EXPECT_TRUE(buffer.UntouchedFrom(2));   // no terminator
}

TEST(DecodeValue, BitsRunOfDigitsWritesOneTerminator) {
    ValueBuffer buffer;
    buffer.PoisonFrom(0);
    // Bits 2, 3 and 4 give three digits, written from byte 0 on, and the one terminator goes to
    // byte 3.
    Decode("BIT", "FF", buffer, 2, 2, 5);
    EXPECT_EQ(std::string(buffer.bytes, 4), std::string("111\0", 4));
    EXPECT_TRUE(buffer.UntouchedFrom(4));
}

TEST(DecodeValue, FieldOutsideTheStoredAnswerReadsNul) {
    const std::string answer = "~0102";
    struct OutsideCase {
        const char* type;
        int index;
        int len;
        std::string bytes;
    };
    // Index 3 of "~0102" holds '0' and '2', then the answer ends: 0x02 and 0x00 make 2 * 256 + 0 =
    // 512. At index -3 the three positions before the answer read as NUL and '~' becomes the last
    // digit: 0 * 16 + 126 = 126.
    const OutsideCase cases[] = {
        {"WORD", 3, 4, "512"},              // "02" then two NULs
        {"WORD", 5, 4, "0"},
        {"WORD", 1000, 4, "0"},
        {"WORD", -3, 4, "126"},             // three NULs, then "~" (0x7E)
        {"UINT", 3, 4, std::string("02\0\0", 4)},
        {"UINT", -2, 4, std::string("\0\0~0", 4)},
        {"BYTE", 1, INT_MAX, "0"},
        {"ONEBYTE", 5, 1, std::string("\0", 1)},
        {"FLOAT", INT_MAX, 8, "0.000000"},
    };
    for (const auto& c : cases) {
        ValueBuffer buffer;
        buffer.PoisonFrom(0);
        FieldView view(answer.data(), static_cast<int>(answer.size()), c.index);
        DecodeValue(c.type, view, buffer.bytes, kValueMax, c.len, 0, 0);
        // UINT and ONEBYTE copy bytes; the others print text with its NUL.
        bool copied = std::string(c.type) == "UINT" || std::string(c.type) == "ONEBYTE";
        // The terminator is part of the compared size for printed types, so a missing one shows as
        // a poison byte.
        size_t size = copied ? c.bytes.size() : c.bytes.size() + 1;
        EXPECT_EQ(std::string(buffer.bytes, size), copied ? c.bytes : c.bytes + '\0')
            << c.type << " at " << c.index;
        EXPECT_TRUE(buffer.UntouchedFrom(static_cast<int>(size))) << c.type << " at " << c.index;
    }
}

TEST(DecodeValue, WordOfAnIndexBeforeTheAnswerIsNotNegative) {
    // Negative character codes wrap into the byte rather than going below 0.
    const std::string answer = "\xFF\xFF\xFF\xFF";
    ValueBuffer buffer;
    DecodeValue("WORD", FieldView(answer.data(), 4, 0), buffer.bytes, kValueMax, 4, 0, 0);
    EXPECT_EQ(buffer.Text(), "61423");   // (-16 - 1) mod 256 = 0xEF in each byte
}

struct CapCase {
    const char* type;
    std::string field;
    int len;
    int firstBit;
    int lastBit;
    int outCap;
    std::string kept;   // what lies before out[outCap]
};

TEST(DecodeValue, NothingAtOrPastOutCap) {
    const std::string flt = "FFFF7F7F";
    // With outCap 3 the word 65535 keeps "65" and its NUL. BIT from INT_MIN to INT_MAX has far
    // more positions than the window; the first five lie below bit 0 and print as 0, and the
    // window ends the text.
    const CapCase cases[] = {
        {"FLOAT", flt, 8, 0, 0, 10, std::string("340282346\0", 10)},
        {"FLOAT", flt, 8, 0, 0, 1, std::string("\0", 1)},
        {"WORD", "FFFF", 4, 0, 0, 3, std::string("65\0", 3)},
        {"SHORT", "FFFF", 4, 0, 0, 5, std::string("6553\0", 5)},
        {"BYTE", "FF", 2, 0, 0, 2, std::string("2\0", 2)},
        {"BIT", "FF", 2, 0, 8, 4, std::string("111\0", 4)},
        {"BIT", "FF", 2, 0, 8, 1, std::string("\0", 1)},
        {"BIT", "FF", 2, 3, 3, 1, std::string("\0", 1)},
        {"BIT", "FF", 2, INT_MIN, INT_MAX, 6, std::string("00000\0", 6)},
        // The copying types leave the last byte of the window alone, too.
        {"UINT", std::string(200, '7'), 200, 0, 0, 5, std::string("7777\0", 5)},
        {"UINT", "12", INT_MAX, 0, 0, 3, std::string("12\0", 3)},
        {"CHAR", std::string(200, '1'), 200, 0, 0, 5, std::string(4, '\x11') + '\0'},
        {"CHAR", "41", INT_MAX, 0, 0, 2, std::string("A\0", 2)},
        {"ONEBYTE", "Q", 1, 0, 0, 2, std::string("Q\0", 2)},
        {"ONEBYTE", "Q", 1, 0, 0, 1, std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        ValueBuffer buffer;
        // Poisoning starts at outCap, so the bytes before it are still zero. For UINT, CHAR and
        // ONEBYTE the NUL expected at the end of kept is that zero, not a byte the decoder wrote.
        buffer.PoisonFrom(c.outCap);
        Decode(c.type, c.field, buffer, c.len, c.firstBit, c.lastBit, c.outCap);
        EXPECT_EQ(std::string(buffer.bytes, static_cast<size_t>(c.outCap)), c.kept)
            << c.type << " outCap " << c.outCap;
        EXPECT_TRUE(buffer.UntouchedFrom(c.outCap)) << c.type << " outCap " << c.outCap;
    }
}

// However long the table says a field is, a zeroed 80-byte value buffer holds
// a terminated text afterwards: at most 79 characters of any value.
TEST(DecodeValue, ALongFieldLeavesTheTerminatorInAZeroedBuffer) {
    // UINT with 80 characters loses its last one, and with 79 it fits whole. CHAR turns 200 digits
    // into 100 pairs, of which 79 are kept. BIT prints eight ones for FF and then 71 zeros for
    // bits that do not exist: 8 + 71 = 79.
    const DecodeCase cases[] = {
        {"UINT", std::string(200, '7'), 100, 0, 0, std::string(79, '7')},
        {"UINT", std::string(80, '7'), 80, 0, 0, std::string(79, '7')},
        {"UINT", std::string(79, '7'), 79, 0, 0, std::string(79, '7')},
        {"CHAR", std::string(400, '4') , 200, 0, 0, std::string(79, '\x44')},
        {"BIT", "FF", 2, 0, 200, std::string(8, '1') + std::string(71, '0')},
    };
    for (const auto& c : cases) {
        ValueBuffer buffer;
        Decode(c.type, c.field, buffer, c.len, c.firstBit, c.lastBit);
        const char* nul = static_cast<const char*>(std::memchr(buffer.bytes, '\0', kValueMax));
        ASSERT_NE(nul, nullptr) << c.type << " len " << c.len << ": no terminator in the buffer";
        EXPECT_EQ(buffer.Text(), c.text) << c.type << " len " << c.len;
        EXPECT_TRUE(buffer.UntouchedFrom(kValueMax)) << c.type << " len " << c.len;
    }
}

TEST(DecodeValue, NegativeLengthsDecodeNothing) {
    for (const char* type : {"CHAR", "UINT"}) {
        for (int len : {-1, -2, -7, INT_MIN}) {
            ValueBuffer buffer;
            buffer.PoisonFrom(0);
            Decode(type, "4142", buffer, len);
            EXPECT_TRUE(buffer.UntouchedFrom(0)) << type << " len " << len;
        }
    }
    ValueBuffer buffer;
    // BYTE and BIT print even without a usable pair: the byte counts as 0.
    Decode("BYTE", "12AB", buffer, -4);
    EXPECT_EQ(buffer.Text(), "0");
    Decode("BIT", "FF", buffer, INT_MIN, 0, 0);
    EXPECT_EQ(buffer.Text(), "0");
}

// An outCap of zero or less leaves no room even for a terminator, so nothing may be written, not
// even by the types that end their text with a NUL.
TEST(DecodeValue, NoOutputWindowOrNoTypeWritesNothing) {
    const std::string field = "0000803F";
    FieldView view(field.data(), static_cast<int>(field.size()), 0);
    for (const char* type : {"FLOAT", "WORD", "BYTE", "CHAR", "BIT", "UINT", "ONEBYTE"}) {
        for (int cap : {0, -1, INT_MIN}) {
            ValueBuffer buffer;
            buffer.PoisonFrom(0);
            EXPECT_EQ(DecodeValue(type, view, buffer.bytes, cap, 8, 0, 4), 0);
            EXPECT_TRUE(buffer.UntouchedFrom(0)) << type << " outCap " << cap;
        }
        // A null output pointer comes with a positive outCap, so a check of the capacity alone
        // would not stop the write.
        EXPECT_EQ(DecodeValue(type, view, nullptr, kValueMax, 8, 0, 4), 0);
    }
    ValueBuffer buffer;
    buffer.PoisonFrom(0);
    EXPECT_EQ(DecodeValue(nullptr, view, buffer.bytes, kValueMax, 8, 0, 4), 0);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
}

TEST(DecodeValue, NullAnswerReadsNul) {
    ValueBuffer buffer;
    // The claimed length of 100 does not make the null pointer readable: all four characters read
    // as NUL and give 0.
    DecodeValue("WORD", FieldView(nullptr, 100, 0), buffer.bytes, kValueMax, 4, 0, 0);
    EXPECT_EQ(buffer.Text(), "0");
}

}  // namespace
}  // namespace varnex
