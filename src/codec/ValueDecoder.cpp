#include "codec/ValueDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codec/Hex.h"

namespace varnex {

namespace {

// What each decoder gets: the field, the output window and the table's numbers.
struct DecodeArgs {
    const FieldView& field;
    char* out;
    int outCap;   // > 0
    int len;
    int firstBit;
    int lastBit;
};

// Two characters read as one byte: (high * 16 + low) mod 256.
unsigned PairSum(const FieldView& field, int at) {
    unsigned high = static_cast<unsigned>(HexValue(field.At(at)));
    unsigned low = static_cast<unsigned>(HexValue(field.At(at + 1)));
    return (high * 16u + low) & 0xFFu;
}

// Two characters read as one byte: (high << 4 | low) mod 256.
unsigned PairOr(const FieldView& field, int at) {
    unsigned high = static_cast<unsigned>(HexValue(field.At(at)));
    unsigned low = static_cast<unsigned>(HexValue(field.At(at + 1)));
    return ((high << 4) | low) & 0xFFu;
}

void PrintNumber(const DecodeArgs& a, unsigned value) {
    std::snprintf(a.out, static_cast<size_t>(a.outCap), "%d", static_cast<int>(value));
}

// Four pairs: an IEEE 754 single, least significant byte first.
void DecodeFloat(const DecodeArgs& a) {
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(PairSum(a.field, 2 * k)) << (8 * k);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    std::snprintf(a.out, static_cast<size_t>(a.outCap), "%f", static_cast<double>(value));
}

void DecodeWord(const DecodeArgs& a) {
    PrintNumber(a, PairSum(a.field, 0) * 256u + PairSum(a.field, 2));
}

void DecodeShort(const DecodeArgs& a) {
    PrintNumber(a, PairOr(a.field, 0) * 256u + PairOr(a.field, 2));
}

// The last whole pair of the len characters.
void DecodeByte(const DecodeArgs& a) {
    if (a.len < 2) {
        PrintNumber(a, 0);
        return;
    }
    int pairs = a.len / 2;   // at most INT_MAX / 2, so 2 * pairs - 1 fits
    PrintNumber(a, PairSum(a.field, 2 * pairs - 2));
}

// Adds pair k to out[k]; the caller's buffer starts zeroed, and its last
// byte stays the terminator.
void DecodeChar(const DecodeArgs& a) {
    int pairs = a.len / 2;
    if (pairs > a.outCap - 1) pairs = a.outCap - 1;
    for (int k = 0; k < pairs; ++k) {
        unsigned sum = static_cast<unsigned char>(a.out[k]) + PairSum(a.field, 2 * k);
        a.out[k] = static_cast<char>(static_cast<unsigned char>(sum & 0xFFu));
    }
}

// Bit `bit` of the low byte of `value`; bit numbers outside 0-7 give 0.
int BitOf(int value, long long bit) {
    if (bit < 0 || bit > 7) return 0;
    return (static_cast<unsigned>(value) >> bit) & 1u;
}

void DecodeBit(const DecodeArgs& a) {
    int b = 0;
    if (a.len >= 2) b = static_cast<signed char>(static_cast<unsigned char>(PairSum(a.field, 0)));
    // A byte that is the code of a hexadecimal digit becomes that digit's value.
    int value = HexValue(static_cast<char>(b));

    if (a.firstBit == a.lastBit) {
        int cap = a.outCap < 4 ? a.outCap : 4;
        std::snprintf(a.out, static_cast<size_t>(cap), "%d", BitOf(value, a.firstBit));
        return;
    }
    long long digits = static_cast<long long>(a.lastBit) - a.firstBit;
    if (digits <= 0) return;
    // The digits and their terminator stay inside the output window.
    if (digits > a.outCap - 1) digits = a.outCap - 1;
    for (long long i = 0; i < digits; ++i) {
        a.out[i] = static_cast<char>('0' + BitOf(value, a.firstBit + i));
    }
    a.out[digits] = '\0';
}

// The len characters unchanged, without a terminator: at most outCap - 1 of
// them, so that a zeroed buffer still ends in one.
void DecodeUint(const DecodeArgs& a) {
    a.field.CopyTo(a.out, a.len, a.outCap - 1);
}

void DecodeOneByte(const DecodeArgs& a) {
    if (a.outCap > 1) a.out[0] = a.field.At(0);
}

// The characters each decoder reads, for "Len" len.
int FourPairs(int) { return 8; }
int TwoPairs(int) { return 4; }
int WholePairs(int len) { return len >= 2 ? len / 2 * 2 : 0; }
int FirstPair(int len) { return len >= 2 ? 2 : 0; }
int LenChars(int len) { return len > 0 ? len : 0; }
int OneChar(int) { return 1; }

struct Decoder {
    const char* name;
    void (*decode)(const DecodeArgs&);
    int (*chars)(int len);
};

constexpr Decoder kDecoders[] = {
    {"FLOAT", DecodeFloat, FourPairs}, {"WORD", DecodeWord, TwoPairs},   {"SHORT", DecodeShort, TwoPairs},
    {"BYTE", DecodeByte, WholePairs},  {"CHAR", DecodeChar, WholePairs}, {"BIT", DecodeBit, FirstPair},
    {"UINT", DecodeUint, LenChars},    {"ONEBYTE", DecodeOneByte, OneChar},
};

const Decoder* DecoderOf(const char* type) {
    if (type == nullptr) return nullptr;
    for (const Decoder& decoder : kDecoders)
        if (std::strcmp(type, decoder.name) == 0) return &decoder;
    return nullptr;
}

}  // namespace

int DecodeValue(const char* type, const FieldView& field, char* out, int outCap, int len,
                int firstBit, int lastBit) {
    const Decoder* decoder = DecoderOf(type);
    if (decoder == nullptr || out == nullptr || outCap <= 0) return 0;
    decoder->decode(DecodeArgs{field, out, outCap, len, firstBit, lastBit});
    return 0;
}

int DecodedChars(const char* type, int len) {
    const Decoder* decoder = DecoderOf(type);
    return decoder != nullptr ? decoder->chars(len) : 0;
}

}  // namespace varnex
