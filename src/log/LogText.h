// Texts made safe for one log line: whatever a device or a client sent is
// written so that one record stays one line and stays UTF-8.
#pragma once
#include <cstddef>

namespace varnex {

// The length (1 to 4) of the well-formed UTF-8 character at the start of
// `text` (`length` bytes), or 0 when it does not start with one: a stray
// continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, or a character cut by the end of the text.
int Utf8CharLength(const char* text, size_t length);

// `text` (`length` bytes) for one log line: control characters (C0, DEL and
// the C1 range) and bytes outside well-formed UTF-8 written as \n, \r, \t or
// \xNN; everything else as it is. Writes at most size - 1 bytes and a NUL
// into `out` (size > 0), never cutting an escape or a character, and returns
// the length of the whole escaped text (as snprintf does): equal to `length`
// when nothing needed escaping.
size_t EscapeLogText(const char* text, size_t length, char* out, size_t size);

}  // namespace varnex
