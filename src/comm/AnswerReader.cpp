#include "comm/AnswerReader.h"

#include <cstring>

namespace varnex {
namespace {

// Where a whole answer ends within the `got` bytes read so far, or -1.
int AnswerEnd(const AnswerRule& rule, const char* buffer, int got, int length) {
    switch (rule.kind) {
        case AnswerRule::kEndByte: {
            const void* end = std::memchr(buffer, rule.value, static_cast<size_t>(got));
            return end ? static_cast<int>(static_cast<const char*>(end) - buffer) + 1 : -1;
        }
        case AnswerRule::kExactLength: {
            int want = rule.value < length ? rule.value : length;
            return (want > 0 && got >= want) ? want : -1;
        }
        case AnswerRule::kQuietGap:
            break;
    }
    return -1;
}

// The `n` bytes at the front of `buffer` are the first ones kept since the
// echo was last matched; `*seen` echo bytes came before them (and are no
// longer in the buffer). Returns how many bytes of the answer the buffer now
// holds at its front; `*seen` becomes -1 once the echo question is settled.
int TakeEcho(const AnswerRule& rule, char* buffer, int n, int length, int* seen) {
    int k = 0;
    while (k < n && *seen < rule.echoLength && buffer[k] == rule.echo[*seen]) {
        ++k;
        ++*seen;
    }
    if (*seen == rule.echoLength) {
        // The whole echo: dropped; whatever follows it is the answer.
        std::memmove(buffer, buffer + k, static_cast<size_t>(n - k));
        std::memset(buffer + (n - k), 0, static_cast<size_t>(k));
        *seen = -1;
        return n - k;
    }
    if (k == n) {
        // So far the beginning of the echo: nothing of the answer yet.
        std::memset(buffer, 0, static_cast<size_t>(n));
        return 0;
    }
    // No echo after all: the bytes taken for its beginning start the answer.
    int earlier = *seen - k;
    *seen = -1;
    if (earlier >= length) {
        // The buffer is full with them alone: what was just read is dropped.
        std::memcpy(buffer, rule.echo, static_cast<size_t>(length));
        return length;
    }
    int keep = n < length - earlier ? n : length - earlier;
    std::memmove(buffer + earlier, buffer, static_cast<size_t>(keep));
    std::memcpy(buffer, rule.echo, static_cast<size_t>(earlier));
    return earlier + keep;
}

}  // namespace

int CollectAnswer(AnswerInput& input, char* buffer, int length, const AnswerRule& rule,
                  const AnswerTiming& timing, uint64_t* heardAtMs) {
    const uint64_t deadline = timing.startMs + timing.windowMs;
    // Echo bytes matched so far; -1 when there is no echo to look for (any more).
    int echoSeen = rule.echo != nullptr && rule.echoLength > 0 ? 0 : -1;
    int got = 0;
    while (got < length) {
        uint64_t now = input.NowMs();
        if (now >= deadline) break;
        uint64_t left = deadline - now;
        uint32_t wait = left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
        bool gapRule = rule.kind == AnswerRule::kQuietGap && got > 0;
        if (gapRule && wait > timing.quietGapMs) wait = timing.quietGapMs;

        if (!input.WaitInput(wait)) {
            if (gapRule) break;  // the answer went quiet: it is whole
            continue;
        }
        int n = input.ReadQueued(buffer + got, length - got);
        if (n < 0) return -1;
        if (n == 0) continue;
        if (heardAtMs != nullptr) *heardAtMs = input.NowMs();
        if (echoSeen >= 0) {
            // While the echo is in question nothing is kept, so got is 0 here.
            n = TakeEcho(rule, buffer, n, length, &echoSeen);
            if (n == 0) continue;
        }
        got += n;
        int end = AnswerEnd(rule, buffer, got, length);
        if (end > 0) {
            // Bytes after the end of the answer are dropped with the queues.
            std::memset(buffer + end, 0, static_cast<size_t>(got - end));
            got = end;
            break;
        }
    }
    return got;
}

}  // namespace varnex
