// The STX/ETX frames of the air-conditioner units that take the one-letter
// commands L and R (reads), O and F (sets):
//   request  STX, letter, ADR high and low digit, [Funid high and low digit,] ETX
//   answer   STX, data characters, sum check (two upper-case hexadecimal
//            characters of the data bytes' sum mod 256), ETX
// The L answer is 25 bytes, the R answer 13. A command table names a command
// by the hexadecimal code of its letter: "4C", "52", "4F", "46".
#pragma once

namespace varnex {

enum class SdaCommand { kNone, kStatus /* L */, kFunction /* R */ };

constexpr char kSdaStx = 0x02;
constexpr char kSdaEtx = 0x03;
constexpr int kSdaStatusAnswerLength = 25;
constexpr int kSdaFunctionAnswerLength = 13;
constexpr int kSdaReadRequestMax = 7;
constexpr int kSdaSetRequestLength = 5;

// The read command a "SendCmd" names: "4C" in either letter case is L, exactly
// "52" is R; anything else none.
SdaCommand SdaReadCommand(const char* sendCmd);
// The set letter a "SendCmd" names: exactly "4F" is 'O', exactly "46" is 'F';
// anything else 0.
char SdaSetLetter(const char* sendCmd);
// The fixed answer length of a read command (25 for L, 13 for R), 0 for none.
int SdaAnswerLength(SdaCommand command);

// The read request into `out`; its length (5 for L, 7 for R), or 0 when the
// command is none or `cap` too small.
int BuildSdaReadRequest(SdaCommand command, int address, int funid, char* out, int cap);
// The five-byte set request for `letter` into `out`; 5, or 0 when the letter
// is 0 or `cap` too small.
int BuildSdaSetRequest(char letter, int address, char* out, int cap);

// The two check characters of `count` data bytes.
void SdaSumText(const char* data, int count, char out[2]);
// True when the two characters before the last byte of the `length`-byte
// answer are the sum check of bytes 1 up to them. False below 4 bytes.
bool SdaSumOk(const char* answer, int length);

// Two characters read as the digits of one byte; a character that is not a
// hexadecimal digit counts as 0.
int SdaHexByte(char high, char low);

}  // namespace varnex
