// Hexadecimal text and the checksums of the YD/T 1363.3 ASCII frame.
// Frame positions count from the "~" at 0: VER 1-2, ADR 3-4, CID1 5-6,
// CID2/RTN 7-8, LENGTH 9-12, INFO from 13; CHKSUM at n-5..n-2, EOI at n-1.
#pragma once

namespace varnex {

// "0"-"9" give 0-9, "A"-"F"/"a"-"f" give 10-15; any other character its own
// code as a signed 8-bit number.
int HexValue(char c);
// Upper-case digit of the low four bits of v.
char HexDigit(int v);
char ToUpperChar(char c);
// Upper-cases in place; returns the length.
int ToUpperText(char* text);

// CHKSUM text of `count` characters from `data` into `out` (at least 5 bytes):
// the 16-bit two's complement of their sum, hexadecimal without leading zeros,
// upper-case.
void FrameChecksum(const char* data, char* out, int count);
// CHKSUM text of positions 1 to n-6 of a frame of n characters (at least 5 bytes out).
void ChecksumOfFrame(const char* frame, char* out, int n);
// True when the four CHKSUM characters of the n-character frame match (either
// letter case). False for a frame too short to hold a CHKSUM.
bool ChecksumOk(const char* frame, int n);
// True when the LENGTH checksum digit at 9 matches LENID at 10-12. False for a
// frame of fewer than 13 characters.
bool LengthOk(const char* frame, int n);
// 0 when LengthOk, else `failCode`.
int CheckLength(const char* frame, int n, int failCode = 60205);

// Writes the LENGTH field (checksum digit then three LENID digits) for an INFO
// of `infoLength` characters (0 to 4095) into out[0..3].
void LengthField(int infoLength, char* out);

}  // namespace varnex
