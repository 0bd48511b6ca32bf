#include "log/LogText.h"

#include <cstdio>
#include <cstring>

namespace varnex {

int Utf8CharLength(const char* text, size_t length) {
    if (text == nullptr || length == 0) return 0;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    if (b[0] < 0x80) return 1;
    int need;
    unsigned low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (b[0] >= 0xC2 && b[0] <= 0xDF) {
        need = 2;
    } else if (b[0] >= 0xE0 && b[0] <= 0xEF) {
        need = 3;
        if (b[0] == 0xE0) low = 0xA0;        // overlong below U+0800
        else if (b[0] == 0xED) high = 0x9F;  // surrogates
    } else if (b[0] >= 0xF0 && b[0] <= 0xF4) {
        need = 4;
        if (b[0] == 0xF0) low = 0x90;        // overlong below U+10000
        else if (b[0] == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (length < static_cast<size_t>(need)) return 0;
    if (b[1] < low || b[1] > high) return 0;
    for (int i = 2; i < need; ++i)
        if (b[i] < 0x80 || b[i] > 0xBF) return 0;
    return need;
}

namespace {

// The escape of one byte: \n, \r, \t or \xNN (`out` holds 5 bytes).
void ControlEscape(unsigned char byte, char* out) {
    switch (byte) {
        case '\n': std::memcpy(out, "\\n", 3); return;
        case '\r': std::memcpy(out, "\\r", 3); return;
        case '\t': std::memcpy(out, "\\t", 3); return;
        default: break;
    }
    std::snprintf(out, 5, "\\x%02X", byte);
}

bool IsC1(const unsigned char* b, int n) { return n == 2 && b[0] == 0xC2 && b[1] < 0xA0; }

}  // namespace

size_t EscapeLogText(const char* text, size_t length, char* out, size_t size) {
    size_t total = 0;    // the length of the whole escaped text
    size_t written = 0;  // bytes in `out`
    bool full = false;   // a piece did not fit: nothing more is written
    auto put = [&](const char* piece, size_t n) {
        total += n;
        if (full || size == 0 || written + n > size - 1) {
            full = true;
            return;
        }
        std::memcpy(out + written, piece, n);
        written += n;
    };
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; text != nullptr && i < length;) {
        const int n = Utf8CharLength(text + i, length - i);
        const bool control = n == 1 ? (b[i] < 0x20 || b[i] == 0x7F) : IsC1(b + i, n);
        if (n > 0 && !control) {
            put(text + i, static_cast<size_t>(n));
            i += static_cast<size_t>(n);
            continue;
        }
        // A control character or a byte outside UTF-8: each of its bytes escaped.
        const int bytes = n > 0 ? n : 1;
        for (int k = 0; k < bytes; ++k) {
            char escape[5];
            ControlEscape(b[i + k], escape);
            put(escape, std::strlen(escape));
        }
        i += static_cast<size_t>(bytes);
    }
    if (size > 0) out[written] = '\0';
    return total;
}

}  // namespace varnex
