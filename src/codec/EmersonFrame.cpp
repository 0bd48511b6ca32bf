#include "codec/EmersonFrame.h"

#include <cstdio>
#include <cstring>

namespace varnex {

unsigned char EmersonAddressByte(int address) {
    // Address 1 gives 0xF0, 2 gives 0xF1 and 17 gives 0xE0.
    return static_cast<unsigned char>(((address - 1) ^ 0xF0) & 0xFF);
}

unsigned char EmersonSum(const unsigned char* data, int count) {
    unsigned sum = 0;
    for (int i = 0; data != nullptr && i < count; ++i) sum += data[i];
    return static_cast<unsigned char>(sum & 0xFFu);
}

void BuildEmersonRequest(int address, unsigned char type, int lbCount, int function,
                         unsigned char out[kEmersonRequestLength]) {
    out[0] = EmersonAddressByte(address);
    out[1] = type;
    out[2] = static_cast<unsigned char>(lbCount & 0xFF);
    out[3] = static_cast<unsigned char>(function & 0xFF);
    // Written last because it sums the four bytes just stored.
    out[4] = EmersonSum(out, 4);
}

bool EmersonAnswerIsFor(const unsigned char request[kEmersonRequestLength], const unsigned char* answer,
                        int n) {
    if (answer == nullptr || n <= kEmersonAnswerFunctionAt) return true;
    return answer[kEmersonAddressAt] == request[kEmersonAddressAt] &&
           answer[kEmersonAnswerFunctionAt] == request[kEmersonFunctionAt];
}

bool EmersonAnswerOk(const unsigned char* answer) {
    return answer != nullptr &&
           EmersonSum(answer, kEmersonAnswerLength - 1) == answer[kEmersonAnswerLength - 1];
}

int EmersonTemperatureSetting(unsigned char byte) { return (byte >> 4) + 17; }

// Byte 0x5A gives 10 * 2 + 42 = 62; the range is 42 to 72, even values only.
int EmersonHumiditySetting(unsigned char byte) { return (byte & 0x0F) * 2 + 42; }

void EmersonHexPair(unsigned char first, unsigned char second, char* out, int cap) {
    if (out == nullptr || cap <= 0) return;
    char text[8];
    std::snprintf(text, sizeof text, second < 10 ? "%x0%x" : "%x%x", first, second);
    // Keeps one byte of `cap` for the NUL.
    const int limit = cap - 1 < 4 ? cap - 1 : 4;
    int n = static_cast<int>(std::strlen(text));
    if (n > limit) n = limit;
    std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = '\0';
}

}  // namespace varnex
