/*
 * Turns a command table's letter codes into framed requests, and checks and reads the answers.
 * SdaReadCommand or SdaSetLetter picks the command and its result goes to the matching builder.
 * For a code they don't know they give kNone or 0, which makes the builder return 0 without
 * touching the output.
 */
#include "codec/SdaFrame.h"

#include "codec/Hex.h"

namespace varnex {
namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// HexValue returns a non-digit's own character code, so such characters are screened out first.
int DigitOrZero(char c) { return IsHexDigit(c) ? HexValue(c) : 0; }

// The two-character code compared exactly, or ignoring letter case.
bool CodeIs(const char* sendCmd, const char* code, bool anyCase) {
    if (sendCmd == nullptr) return false;
    // Stops at the first mismatch, so the NUL of a shorter text ends the comparison before
    // anything past it is read.
    for (int i = 0; i < 2; ++i) {
        char c = anyCase ? ToUpperChar(sendCmd[i]) : sendCmd[i];
        if (c != code[i]) return false;
    }
    return sendCmd[2] == '\0';
}

}  // namespace

SdaCommand SdaReadCommand(const char* sendCmd) {
    if (CodeIs(sendCmd, "4C", true)) return SdaCommand::kStatus;
    if (CodeIs(sendCmd, "52", false)) return SdaCommand::kFunction;
    return SdaCommand::kNone;
}

char SdaSetLetter(const char* sendCmd) {
    if (CodeIs(sendCmd, "4F", false)) return 'O';
    if (CodeIs(sendCmd, "46", false)) return 'F';
    return 0;
}

int SdaAnswerLength(SdaCommand command) {
    switch (command) {
        case SdaCommand::kStatus: return kSdaStatusAnswerLength;
        case SdaCommand::kFunction: return kSdaFunctionAnswerLength;
        case SdaCommand::kNone: break;
    }
    return 0;
}

int BuildSdaReadRequest(SdaCommand command, int address, int funid, char* out, int cap) {
    const int length = command == SdaCommand::kStatus ? 5 : command == SdaCommand::kFunction ? 7 : 0;
    if (length == 0 || out == nullptr || cap < length) return 0;
    int n = 0;
    out[n++] = kSdaStx;
    out[n++] = command == SdaCommand::kStatus ? 'L' : 'R';
    // HexDigit keeps only four bits, so the shift needs no mask: address 0x1A gives '1' then 'A',
    // and bits above the low eight are lost.
    out[n++] = HexDigit(address >> 4);
    out[n++] = HexDigit(address);
    if (command == SdaCommand::kFunction) {
        out[n++] = HexDigit(funid >> 4);
        out[n++] = HexDigit(funid);
    }
    out[n++] = kSdaEtx;
    return n;
}

int BuildSdaSetRequest(char letter, int address, char* out, int cap) {
    if (letter == 0 || out == nullptr || cap < kSdaSetRequestLength) return 0;
    out[0] = kSdaStx;
    out[1] = letter;
    out[2] = HexDigit(address >> 4);
    out[3] = HexDigit(address);
    out[4] = kSdaEtx;
    return kSdaSetRequestLength;
}

void SdaSumText(const char* data, int count, char out[2]) {
    unsigned sum = 0;
    for (int i = 0; data != nullptr && i < count; ++i) sum += static_cast<unsigned char>(data[i]);
    out[0] = HexDigit(static_cast<int>((sum >> 4) & 0x0Fu));
    out[1] = HexDigit(static_cast<int>(sum & 0x0Fu));
}

bool SdaSumOk(const char* answer, int length) {
    if (answer == nullptr || length < 4) return false;
    char expected[2];
    // The 4 left out are STX, the two check characters and ETX. In a 25-byte answer bytes 1 to 21
    // are summed and compared with bytes 22 and 23, exactly, so lower-case check digits fail.
    SdaSumText(answer + 1, length - 4, expected);
    return answer[length - 3] == expected[0] && answer[length - 2] == expected[1];
}

int SdaHexByte(char high, char low) { return DigitOrZero(high) * 16 + DigitOrZero(low); }

}  // namespace varnex
