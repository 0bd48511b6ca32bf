#include "platform/Text.h"

#include <cstdio>
#include <cstring>

namespace varnex::platform {

void CopyBounded(const char* text, char* out, unsigned size) {
    if (out == nullptr || size == 0) return;
    if (text == nullptr) text = "";
    size_t length = std::strlen(text);
    // With size 4, "abcdef" becomes "abc".
    if (length >= size) length = size - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

void HexDumpLine(const unsigned char* bytes, int length, int offset, char* out, unsigned size) {
    if (out == nullptr || size == 0) return;
    int pos = std::snprintf(out, size, "%04X:", static_cast<unsigned>(offset));
    // With a four-digit offset a full line is 5 + 16 * 3 = 53 characters; length 20 at offset 16
    // shows four bytes.
    for (int i = offset; i < length && i < offset + kHexDumpPerLine && pos + 4 < static_cast<int>(size); ++i)
        pos += std::snprintf(out + pos, size - pos, " %02X", bytes[i]);
}

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string Trim(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsWhiteSpace(text[first])) ++first;
    while (last > first && IsWhiteSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string Lower(std::string text) {
    for (char& c : text) c = LowerAscii(c);
    return text;
}

}  // namespace varnex::platform
