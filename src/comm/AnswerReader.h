// Collecting one answer from a line's input queue: the bytes are taken as they
// arrive until the answer rule says the answer is whole, the buffer is full or
// the answer window closes. What is not this request's answer is skipped
// where the bytes are read, and the answer awaited behind it in the same
// window: an echo of the request at the front (unless the bytes hold as an
// answer by the type's own check as they stand), a whole answer that names
// another unit's address, one that cannot be this request's by what it
// carries, and, for a rule with a form, the bytes before an answer's first
// character and a whole answer without that form. The caller purges the line
// afterwards.
#pragma once
#include <cstdint>

#include "comm/AnswerRule.h"

namespace varnex {

// Where the bytes come from: a serial line, or a test's script. One thread
// at a time collects from an input.
class AnswerInput {
public:
    virtual uint64_t NowMs() = 0;
    // True when input is queued within `timeoutMs`.
    virtual bool WaitInput(uint32_t timeoutMs) = 0;
    // Up to `length` queued bytes without waiting: the count, 0, or -1 when the line failed.
    virtual int ReadQueued(char* buffer, int length) = 0;

    // Pacing, for an input that knows how fast its bytes come; one that does
    // not (the defaults) is waited on for every byte as it comes.
    // At least `count` more bytes must come before the answer can be whole:
    // waits for their wire time, to `untilMs` at most. True when it waited;
    // what came meanwhile is then read without a wait of its own.
    virtual bool AwaitBytes(int count, uint64_t untilMs) {
        (void)count;
        (void)untilMs;
        return false;
    }
    // How many bytes the last whole answer to this request took from the
    // line, from the first byte the read took to the answer's last (0: not known).
    virtual int ExpectedBytes() { return 0; }
    // This whole answer took `count` bytes so: what the next one is expected to take.
    virtual void AnswerTook(int count) { (void)count; }

protected:
    ~AnswerInput() = default;
};

struct AnswerTiming {
    uint64_t startMs;     // the window opens here
    uint32_t windowMs;    // and closes this much later
    uint32_t quietGapMs;  // the gap that ends an answer of unknown length
};

// The answer's byte count (0 when nothing but an echo or other units'
// answers came, nothing at all, or an answer that the rule takes only whole
// was cut by the window), or -1 when the line failed. The buffer's bytes
// after the answer are zeroed. *heardAtMs is set to the time of the last byte taken, when
// any byte came.
int CollectAnswer(AnswerInput& input, char* buffer, int length, const AnswerRule& rule,
                  const AnswerTiming& timing, uint64_t* heardAtMs);

// True when the whole answer of `n` bytes has the rule's form (always, for a
// rule without one); the collection skips an answer that has not. Callers
// that get an answer some other way judge it with the same test.
bool AnswerHasForm(const AnswerRule& rule, const char* answer, int n);

}  // namespace varnex
