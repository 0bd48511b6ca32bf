// When an answer is whole: at an end byte, at an exact length, or after a
// quiet gap on the line. The answer window is the upper bound in every case.
#pragma once

namespace varnex {

struct AnswerRule {
    enum Kind { kQuietGap, kEndByte, kExactLength };
    Kind kind = kQuietGap;
    int value = 0;  // the end byte, or the length

    static AnswerRule QuietGap() { return AnswerRule{kQuietGap, 0}; }
    static AnswerRule EndByte(unsigned char byte) { return AnswerRule{kEndByte, byte}; }
    static AnswerRule ExactLength(int length) { return AnswerRule{kExactLength, length}; }
};

}  // namespace varnex
