// When an answer is whole: at an end byte, at an exact length, or after a
// quiet gap on the line. The answer window is the upper bound in every case.
#pragma once

namespace varnex {

struct AnswerRule {
    enum Kind { kQuietGap, kEndByte, kExactLength };
    Kind kind = kQuietGap;
    int value = 0;  // the end byte, or the length
    // The request just written. A two-wire RS-485 adapter sends it back before
    // the device answers: bytes received that start with exactly these are
    // skipped, and the answer is awaited behind them within the same window.
    const char* echo = nullptr;
    int echoLength = 0;

    static AnswerRule QuietGap() { return AnswerRule{kQuietGap, 0}; }
    static AnswerRule EndByte(unsigned char byte) { return AnswerRule{kEndByte, byte}; }
    static AnswerRule ExactLength(int length) { return AnswerRule{kExactLength, length}; }

    // This rule, with `request` skipped when it comes back first.
    AnswerRule SkippingEcho(const char* request, int length) const {
        AnswerRule rule = *this;
        rule.echo = request;
        rule.echoLength = request != nullptr && length > 0 ? length : 0;
        return rule;
    }
};

}  // namespace varnex
