// Turns a field of an answer into the text handed to the host, by the type
// name of the command table: "FLOAT", "WORD", "SHORT", "BYTE", "CHAR", "BIT",
// "UINT", "ONEBYTE". Nothing is written at or past out[outCap], and no
// decoder writes more than outCap - 1 characters: a buffer of outCap zeroed
// bytes always holds a terminated text afterwards.
#pragma once
#include "codec/FieldView.h"

namespace varnex {

// Always returns 0; an unknown type leaves `out` untouched.
int DecodeValue(const char* type, const FieldView& field, char* out, int outCap, int len,
                int firstBit, int lastBit);

// How many characters of its field the decoder of `type` reads for "Len"
// `len`; 0 for a type no decoder has (it reads nothing).
int DecodedChars(const char* type, int len);

}  // namespace varnex
