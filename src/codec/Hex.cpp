#include "codec/Hex.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace varnex {

namespace {

// Positions of the fixed header fields in a frame, counting from the "~".
constexpr int kLengthChecksumPos = 9;
constexpr int kLenIdPos = 10;
constexpr int kHeaderEnd = 13;     // first INFO position: a frame holding LENGTH has at least this many
constexpr int kChecksumTail = 6;   // CHKSUM (4) + CR (1) + the "~" (1)
constexpr int kChecksumDigits = 4;

// The 16-bit sum of `count` characters, each a signed 8-bit number, wrapping.
uint16_t CharacterSum(const char* data, int count) {
    uint16_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum = static_cast<uint16_t>(sum + static_cast<signed char>(data[i]));
    }
    return sum;
}

// The two's complement of `sum` as hexadecimal text without leading zeros
// (at most four digits and the NUL: five bytes).
void WriteChecksumText(uint16_t sum, char* out) {
    unsigned value = (0x10000u - sum) & 0xFFFFu;
    std::snprintf(out, kChecksumDigits + 1, "%X", value);
}

// (-(d1 + d2 + d3)) mod 16, as a number 0-15.
int LengthChecksumOf(int d1, int d2, int d3) {
    unsigned negated = 0u - static_cast<unsigned>(d1 + d2 + d3);
    return static_cast<int>(negated & 0x0Fu);
}

}  // namespace

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return static_cast<signed char>(c);
}

char HexDigit(int v) {
    static const char kDigits[] = "0123456789ABCDEF";
    return kDigits[static_cast<unsigned>(v) & 0x0Fu];
}

char ToUpperChar(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return c;
}

int ToUpperText(char* text) {
    if (text == nullptr) return 0;
    int length = 0;
    for (; text[length] != '\0'; ++length) text[length] = ToUpperChar(text[length]);
    return length;
}

void FrameChecksum(const char* data, char* out, int count) {
    if (out == nullptr) return;
    if (data == nullptr) count = 0;
    WriteChecksumText(CharacterSum(data, count), out);
    // The text is at most four digits; its NUL stops the upper-casing early.
    for (int i = 0; i < kChecksumDigits && out[i] != '\0'; ++i) out[i] = ToUpperChar(out[i]);
}

void ChecksumOfFrame(const char* frame, char* out, int n) {
    if (out == nullptr) return;
    int count = n - kChecksumTail;   // positions 1 to n-6
    if (frame == nullptr || count < 0) count = 0;
    WriteChecksumText(CharacterSum(frame == nullptr ? nullptr : frame + 1, count), out);
    ToUpperText(out);
}

bool ChecksumOk(const char* frame, int n) {
    if (frame == nullptr || n < kChecksumTail) return false;
    char received[kChecksumDigits + 1];
    std::memcpy(received, frame + n - 5, kChecksumDigits);
    received[kChecksumDigits] = '\0';
    char computed[kChecksumDigits + 1];
    ChecksumOfFrame(frame, computed, n);
    // A computed text of fewer than four digits never matches.
    if (std::strlen(computed) != kChecksumDigits) return false;
    for (int i = 0; i < kChecksumDigits; ++i) received[i] = ToUpperChar(received[i]);
    return std::memcmp(received, computed, kChecksumDigits) == 0;
}

bool LengthOk(const char* frame, int n) {
    if (frame == nullptr || n < kHeaderEnd) return false;
    int expected = LengthChecksumOf(HexValue(frame[kLenIdPos]), HexValue(frame[kLenIdPos + 1]),
                                    HexValue(frame[kLenIdPos + 2]));
    return HexValue(frame[kLengthChecksumPos]) == expected;
}

int CheckLength(const char* frame, int n, int failCode) {
    return LengthOk(frame, n) ? 0 : failCode;
}

void LengthField(int infoLength, char* out) {
    if (out == nullptr) return;
    if (infoLength < 0) infoLength = 0;
    if (infoLength > 0xFFF) infoLength = 0xFFF;
    int d1 = (infoLength >> 8) & 0x0F;
    int d2 = (infoLength >> 4) & 0x0F;
    int d3 = infoLength & 0x0F;
    out[0] = HexDigit(LengthChecksumOf(d1, d2, d3));
    out[1] = HexDigit(d1);
    out[2] = HexDigit(d2);
    out[3] = HexDigit(d3);
}

}  // namespace varnex
