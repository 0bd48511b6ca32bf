// Small text helpers the platform sinks share.
#pragma once

namespace varnex::platform {

// Copies `text` into `out`, cut to size - 1 characters and a NUL (size > 0).
void CopyBounded(const char* text, char* out, unsigned size);

// One line of a hex dump: the offset, then up to 16 bytes from `bytes`
// (length bytes in all) starting there. `out` holds at least 80 bytes.
void HexDumpLine(const unsigned char* bytes, int length, int offset, char* out, unsigned size);

// Bytes shown on one hex dump line.
constexpr int kHexDumpPerLine = 16;

}  // namespace varnex::platform
