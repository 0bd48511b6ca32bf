// The five-byte binary requests of the air-conditioner units on the
// multi-drop bus with data and control requests:
//   request   (address - 1) XOR 0xF0, type (0x05 data, 0x11 control),
//             "LBCount", "Function", sum of the four bytes (low 8 bits)
//   data answer     29 bytes: the request's address byte, the type, the
//                   request's "Function", 25 data bytes, and the sum of
//                   the 28 bytes before it (low 8 bits)
//   control reply   its second byte is ACK (0x06) when the unit took it
// and the decodings of single answer bytes into text.
#pragma once

namespace varnex {

constexpr int kEmersonRequestLength = 5;
constexpr int kEmersonAnswerLength = 29;
constexpr int kEmersonReplyMax = 30;
constexpr int kEmersonReplyStatusAt = 1;  // the byte of the control reply that counts
constexpr int kEmersonAddressAt = 0;      // the address byte, in requests and data answers
constexpr int kEmersonFunctionAt = 3;     // "Function" in a request
constexpr int kEmersonAnswerFunctionAt = 2;  // ... and where a data answer repeats it
constexpr unsigned char kEmersonData = 0x05;
constexpr unsigned char kEmersonControl = 0x11;
constexpr unsigned char kEmersonAck = 0x06;
constexpr unsigned char kEmersonNak = 0x15;
// "SendCmd" of a data request; any other value asks for a control request.
constexpr int kEmersonDataCommand = 5;

// True when a data answer of n bytes names the unit and the function that
// `request` asked for (too short to name them: true, its sum judges it).
bool EmersonAnswerIsFor(const unsigned char request[kEmersonRequestLength], const unsigned char* answer,
                        int n);

// The address byte of a request: (address - 1) XOR 0xF0, low 8 bits.
unsigned char EmersonAddressByte(int address);
// Low 8 bits of the sum of `count` bytes.
unsigned char EmersonSum(const unsigned char* data, int count);
// The request for `address` into out[0..4].
void BuildEmersonRequest(int address, unsigned char type, int lbCount, int function,
                         unsigned char out[kEmersonRequestLength]);
// True when byte 28 of the 29-byte answer is the sum of bytes 0 to 27.
bool EmersonAnswerOk(const unsigned char* answer);

// The temperature setting of a byte: its high four bits + 17.
int EmersonTemperatureSetting(unsigned char byte);
// The humidity setting of a byte: its low four bits * 2 + 42.
int EmersonHumiditySetting(unsigned char byte);
// Two bytes as text: the first in lower-case hexadecimal without a leading
// zero, then the second in lower-case hexadecimal, with a 0 before it when it
// is below 10; at most four characters and a NUL into `out` (`cap` bytes).
// Bytes 0x20 0x07 give "2007", 0x01 0x15 give "115", 0x12 0x0B give "12b".
void EmersonHexPair(unsigned char first, unsigned char second, char* out, int cap);

}  // namespace varnex
