// The UPS that answers a two-byte command (the command's number as one byte,
// then a CR) with a binary frame of 7-bit bytes: bytes 0 to 2, then a check
// byte equal to their sum's low 7 bits. "cmd-1" is its one signal: it polls
// on every read, and its value is the 14-bit number of the two bytes at
// "Index". Each bus address 1 to 20 keeps its own answer and freshness.
#pragma once
#include "drivers/TextLineDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CSK6000 : public CTextLineDriver<CSK6000, ResponseCache<1, 20, 256>> {
public:
    // The code of an answer whose check byte is wrong.
    static constexpr int kCheckByteBad = 3;

    explicit CSK6000(const InitArgs& args);

    int Read(const DriverArgs& args);

    static TextDriverProfile MakeProfile();
    // The command byte ("SendCmd" read as a decimal number, low 8 bits) and a
    // CR; nothing at all when that byte is 0.
    static TextRequest BuildRequest(const CommandEntry& entry);
    // 0, or kCheckByteBad when byte 3 is not the low 7 bits of bytes 0 + 1 + 2.
    static int CheckAnswer(const char* answer, int n);
    // The answer check of a poll: CheckAnswer.
    static int TakeAnswer(char* answer, int* n, const TextRequest& request);
    // CheckAnswer as the answer reader asks it: true when the check byte holds.
    static bool FrameHolds(const char* answer, int n);
    // The 14-bit value of the two bytes at "Index", as decimal text.
    static int DecodeValue(const CommandEntry& entry, int group, const char* answer, int answerSize,
                           char* value);
};

}  // namespace varnex
