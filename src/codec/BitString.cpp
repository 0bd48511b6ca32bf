/*
 * Turns a range of bits into text, lowest bit first, cutting it to fit the buffer.
 */
#include "codec/BitString.h"

namespace varnex {
namespace {

char BitDigit(unsigned byte, long long bit) {
    // Also keeps the shift below within the width of the type.
    if (bit < 0 || bit > 7) return '0';
    return ((byte >> bit) & 1u) != 0 ? '1' : '0';
}

}  // namespace

int BitStringOfByte(unsigned byte, int startBit, int endBit, char* out, int cap) {
    if (out == nullptr || cap <= 0 || endBit < startBit) return -1;
    // Widened first, because endBit - startBit can overflow an int.
    long long digits = startBit == endBit ? 1 : static_cast<long long>(endBit) - startBit;
    // Leaves room for the terminator; cap 1 gives an empty string and returns 0.
    if (digits > cap - 1) digits = cap - 1;
    for (long long i = 0; i < digits; ++i) out[i] = BitDigit(byte, static_cast<long long>(startBit) + i);
    out[digits] = '\0';
    return static_cast<int>(digits);
}

}  // namespace varnex
