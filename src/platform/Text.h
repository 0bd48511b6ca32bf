// Small text helpers shared by the library, the command and the collector.
#pragma once
#include <string>

namespace varnex::platform {

// Copies `text` into `out`, cut to size - 1 characters and a NUL (size > 0).
void CopyBounded(const char* text, char* out, unsigned size);

// One line of a hex dump: the offset, then up to 16 bytes from `bytes`
// (length bytes in all) starting there. `out` holds at least 80 bytes.
void HexDumpLine(const unsigned char* bytes, int length, int offset, char* out, unsigned size);

// Bytes shown on one hex dump line.
constexpr int kHexDumpPerLine = 16;

// An ASCII capital letter as its small letter; any other byte as it is.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` without the white space (space, tab, line feed, vertical tab, form
// feed, carriage return) at either end.
std::string Trim(const std::string& text);

// `text` with its ASCII capital letters made small (other bytes as they are).
std::string Lower(std::string text);

}  // namespace varnex::platform
