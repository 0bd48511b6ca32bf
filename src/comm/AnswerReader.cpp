#include "comm/AnswerReader.h"

#include <cstring>

namespace varnex {
namespace {

// The most bytes one answer collection holds: the answer and an echo before it.
constexpr int kHeldMax = 8192;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// kCounted: what the bytes so far say of the header and its count.
enum class Header { kOpen, kAbsent, kCounted };

Header CountedHeader(const AnswerRule& rule, const char* bytes, int n, int* total) {
    const char* text = rule.header != nullptr ? rule.header : "";
    const int textLength = static_cast<int>(std::strlen(text));
    const int digits = rule.value > 0 && rule.value <= 9 ? rule.value : 0;
    if (digits == 0) return Header::kAbsent;
    int count = 0;
    for (int i = 0; i < textLength + digits; ++i) {
        if (i >= n) return Header::kOpen;
        if (i < textLength) {
            if (bytes[i] != text[i]) return Header::kAbsent;
        } else {
            if (!IsDigit(bytes[i])) return Header::kAbsent;
            count = count * 10 + (bytes[i] - '0');
        }
    }
    *total = textLength + digits + count;
    return Header::kCounted;
}

// True when a quiet gap on the line ends an answer that begins with these bytes.
bool GapEnds(const AnswerRule& rule, const char* bytes, int n) {
    if (rule.kind == AnswerRule::kQuietGap) return true;
    int total = 0;
    return rule.kind == AnswerRule::kCounted && CountedHeader(rule, bytes, n, &total) == Header::kAbsent;
}

// Where a whole answer that begins at `bytes` (n bytes so far) ends, or -1
// while it is not whole. `limit`: the most bytes the answer may hold (a full
// buffer ends it); `quiet`: the line has gone quiet, or the read is over.
int WholeEnd(const AnswerRule& rule, const char* bytes, int n, int limit, bool quiet) {
    if (n <= 0) return -1;
    switch (rule.kind) {
        case AnswerRule::kEndByte: {
            int scan = n < limit ? n : limit;
            const void* end = std::memchr(bytes, rule.value, static_cast<size_t>(scan));
            if (end != nullptr) return static_cast<int>(static_cast<const char*>(end) - bytes) + 1;
            break;
        }
        case AnswerRule::kExactLength: {
            int want = rule.value < limit ? rule.value : limit;
            if (want > 0) return n >= want ? want : -1;
            break;
        }
        case AnswerRule::kCounted: {
            int total = 0;
            Header header = CountedHeader(rule, bytes, n, &total);
            if (header == Header::kCounted) {
                if (total > limit) total = limit;
                return n >= total ? total : -1;
            }
            if (header == Header::kAbsent && quiet) return n < limit ? n : limit;
            break;
        }
        case AnswerRule::kQuietGap:
            if (quiet) return n < limit ? n : limit;
            break;
        case AnswerRule::kNextLine:
            break;
    }
    return n >= limit ? limit : -1;
}

// True when `c` may begin an answer of the rule (any byte, without leads).
bool MayLead(const AnswerRule& rule, char c) {
    return rule.leads == nullptr || (c != '\0' && std::strchr(rule.leads, c) != nullptr);
}

// How many bytes at the front of `bytes` come before an answer's first character.
int BeforeLead(const AnswerRule& rule, const char* bytes, int n) {
    int k = 0;
    while (k < n && !MayLead(rule, bytes[k])) ++k;
    return k;
}

// One collection: the bytes held so far and what is known of them.
class Collection {
public:
    Collection(const AnswerRule& rule, int length)
        : m_rule(rule),
          m_echoLength(rule.echo != nullptr && rule.echoLength > 0 ? rule.echoLength : 0),
          m_limit(length < kHeldMax ? length : kHeldMax) {
        int cap = m_limit + m_echoLength;
        m_cap = cap < kHeldMax ? cap : kHeldMax;
        m_echoOpen = m_echoLength > 0;
    }

    enum Step { kWait, kWaitGap, kDone };

    char* Room() { return m_bytes + m_got; }
    int RoomLeft() const { return m_cap - m_got; }
    void Took(int n) {
        m_got += n;
        m_taken += n;
    }
    bool Full() const { return m_got >= m_cap; }
    // True once the answer was found whole as the line went on (not cut by
    // the window or the buffer).
    bool Whole() const { return m_whole; }
    // The bytes taken from the line from the first to the answer's last.
    int Consumed() const { return m_dropped + m_answer; }

    // At least how many more bytes must come before the bytes held can be a
    // whole answer: what the rule itself says (an exact length, a counted
    // header, the fewest characters of a formed answer and its end byte),
    // or, when more, what an answer to this request took last time
    // (`expected` bytes from the first, 0: not known). Never more than
    // there is room for.
    int Needed(int expected) const {
        int least = 1;
        switch (m_rule.kind) {
            case AnswerRule::kExactLength:
                least = (m_rule.value < m_limit ? m_rule.value : m_limit) - m_got;
                break;
            case AnswerRule::kCounted: {
                int total = 0;
                Header header = CountedHeader(m_rule, m_bytes, m_got, &total);
                if (header == Header::kCounted) least = (total < m_limit ? total : m_limit) - m_got;
                break;
            }
            case AnswerRule::kEndByte:
                least = m_rule.fewest + 1 - m_got;
                break;
            default:
                break;
        }
        const int paced = expected - m_taken;
        int need = least > paced ? least : paced;
        if (need > RoomLeft()) need = RoomLeft();
        return need;
    }

    // What the bytes held say now. `quiet`: the line has been quiet for the
    // gap since the last byte; `final`: no byte will follow. kDone sets the answer.
    Step Decide(bool quiet, bool final) {
        for (;;) {
            if (m_echoOpen) {
                Step step = kWait;
                if (EchoStep(quiet || final, final, &step)) return step;
                continue;
            }
            const int stray = BeforeLead(m_rule, m_bytes, m_got);
            if (stray > 0) {
                // No answer begins with these bytes: dropped as they come
                // (what follows may still be the echo).
                Drop(stray);
                m_echoOpen = m_echoLength > 0 && !m_echoDone;
                continue;
            }
            int end = WholeEnd(m_rule, m_bytes, m_got, m_limit, quiet || final);
            if (end > 0 && (Foreign(m_bytes, end) || !Fits(m_bytes, end) || !AnswerHasForm(m_rule, m_bytes, end))) {
                // Another unit's answer, another request's, or no answer at
                // all: skipped, and
                // this one awaited behind it.
                Drop(end);
                m_echoOpen = m_echoLength > 0 && !m_echoDone;
                continue;
            }
            if (end > 0) {
                m_answer = end;
                // Cut by the window, it says nothing of how long the answer
                // is; a full buffer ends it the same way each time.
                m_whole = !final || Full();
                return kDone;
            }
            if (final) {
                int total = 0;
                bool committed = m_rule.kind == AnswerRule::kCounted &&
                                 CountedHeader(m_rule, m_bytes, m_got, &total) != Header::kAbsent;
                m_answer = (m_rule.wholeOnly || committed) ? 0 : (m_got < m_limit ? m_got : m_limit);
                if (m_answer > 0 && !AnswerHasForm(m_rule, m_bytes, m_answer)) m_answer = 0;
                return kDone;
            }
            return m_got > 0 && GapEnds(m_rule, m_bytes, m_got) ? kWaitGap : kWait;
        }
    }

    // The answer into `buffer` (`length` bytes), the rest of it zeroed; its count.
    int Give(char* buffer, int length) const {
        int n = m_answer < length ? m_answer : length;
        if (n < 0) n = 0;
        std::memcpy(buffer, m_bytes, static_cast<size_t>(n));
        std::memset(buffer + n, 0, static_cast<size_t>(length - n));
        return n;
    }

private:
    // The echo question, while the bytes held begin like the request. True
    // with *step when the collection must wait (or is done); false when the
    // question is settled and the bytes are to be judged again.
    bool EchoStep(bool quiet, bool final, Step* step) {
        const int seen = m_got < m_echoLength ? m_got : m_echoLength;
        if (std::memcmp(m_bytes, m_rule.echo, static_cast<size_t>(seen)) != 0) {
            m_echoOpen = false;  // not the echo: the bytes are the answer's
            return false;
        }
        if (m_got < m_echoLength) {
            // Only the echo's beginning so far: nothing of an answer yet.
            if (!final) {
                *step = kWait;
                return true;
            }
            m_answer = 0;
            *step = kDone;
            return true;
        }
        // The bytes begin with the whole request. Without a check of its own
        // the type cannot tell: they are the echo.
        if (m_rule.check == nullptr) return DropEcho();
        const int standing = WholeEnd(m_rule, m_bytes, m_got, m_limit, quiet);
        if (standing == m_echoLength) return DropEcho();  // the request itself, whole
        const int behindEnd = WholeEnd(m_rule, m_bytes + m_echoLength, m_got - m_echoLength, m_limit, quiet);
        if (behindEnd > 0 && Sound(m_bytes + m_echoLength, behindEnd)) return DropEcho();
        if (standing > 0 && Sound(m_bytes, standing)) {
            // An answer that holds as it stands, though it begins with the
            // request's bytes: it is the answer unless more bytes come at
            // once and make a sound answer behind an echo.
            if (quiet || final || Full()) {
                m_echoOpen = false;
                return false;
            }
            *step = kWaitGap;
            return true;
        }
        if (standing > 0 || final) return DropEcho();  // not sound as it stands: an echo
        *step = m_got > m_echoLength && GapEnds(m_rule, m_bytes + m_echoLength, m_got - m_echoLength)
                    ? kWaitGap
                    : kWait;
        return true;
    }

    bool DropEcho() {
        Drop(m_echoLength);
        m_echoOpen = false;
        m_echoDone = true;
        return false;
    }

    void Drop(int n) {
        std::memmove(m_bytes, m_bytes + n, static_cast<size_t>(m_got - n));
        m_got -= n;
        m_dropped += n;
    }

    // A whole answer that begins like the request but names another address.
    bool Foreign(const char* answer, int n) const {
        const int at = m_rule.addressAt;
        const int length = m_rule.addressLength;
        if (length <= 0 || m_rule.echo == nullptr || m_echoLength < at + length || n < at + length)
            return false;
        return answer[0] == m_rule.echo[0] &&
               std::memcmp(answer + at, m_rule.echo + at, static_cast<size_t>(length)) != 0;
    }

    // A whole answer that can be this request's by what it carries.
    bool Fits(const char* answer, int n) const {
        return m_rule.fits == nullptr || m_rule.fits(m_rule.fitsContext, m_rule.echo, m_echoLength, answer, n);
    }

    bool Sound(const char* answer, int n) const {
        return !Foreign(answer, n) && Fits(answer, n) && AnswerHasForm(m_rule, answer, n) &&
               (m_rule.check == nullptr || m_rule.check(answer, n));
    }

    const AnswerRule& m_rule;
    const int m_echoLength;
    const int m_limit;
    int m_cap = 0;
    bool m_echoOpen = false;
    bool m_echoDone = false;
    int m_got = 0;
    int m_answer = 0;
    int m_taken = 0;    // every byte taken from the line
    int m_dropped = 0;  // the bytes taken and dropped before the answer
    bool m_whole = false;
    char m_bytes[kHeldMax];
};

// kNextLine: the line under way when the read began is dropped; the next
// whole line is the answer, without its end byte.
int CollectLine(AnswerInput& input, char* buffer, int length, const AnswerRule& rule,
                const AnswerTiming& timing, uint64_t* heardAtMs) {
    std::memset(buffer, 0, static_cast<size_t>(length));
    const uint64_t deadline = timing.startMs + timing.windowMs;
    const char end = static_cast<char>(rule.value);
    bool synced = false;    // a line end has passed: the next byte starts a line
    bool afterEnd = false;  // the byte before was a line end
    int got = 0;
    char chunk[256];
    for (;;) {
        uint64_t now = input.NowMs();
        if (now >= deadline) break;
        uint64_t left = deadline - now;
        if (!input.WaitInput(left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left))) continue;
        int n = input.ReadQueued(chunk, static_cast<int>(sizeof chunk));
        if (n < 0) return -1;
        if (n == 0) continue;
        if (heardAtMs != nullptr) *heardAtMs = input.NowMs();
        for (int i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (!synced) {
                synced = c == end;
                afterEnd = synced;
                continue;
            }
            if (afterEnd && c == '\n') {
                afterEnd = false;
                continue;
            }
            afterEnd = false;
            if (c == end) {
                if (got > 0 && AnswerHasForm(rule, buffer, got)) return got;
                // An empty line, or one without the answer's form: the next line is awaited.
                std::memset(buffer, 0, static_cast<size_t>(got));
                got = 0;
                afterEnd = true;
                continue;
            }
            if (got == 0 && !MayLead(rule, c)) continue;  // no line begins with it
            buffer[got++] = c;
            if (got == length) {
                // As much of the line as the buffer holds, when it has the form so far.
                if (AnswerHasForm(rule, buffer, got)) return got;
                std::memset(buffer, 0, static_cast<size_t>(got));
                got = 0;
                synced = false;  // the rest of this line is no answer either
            }
        }
    }
    // The window closed inside the line: a piece of a line is no reading.
    std::memset(buffer, 0, static_cast<size_t>(length));
    return 0;
}

}  // namespace

bool AnswerHasForm(const AnswerRule& rule, const char* answer, int n) {
    if (!rule.HasForm()) return true;
    if (answer == nullptr || n <= 0 || !MayLead(rule, answer[0])) return false;
    int text = n;  // the characters before the end byte
    const bool lineEnd = rule.kind == AnswerRule::kEndByte || rule.kind == AnswerRule::kNextLine;
    if (lineEnd && answer[n - 1] == static_cast<char>(rule.value)) --text;
    if (text < rule.fewest) return false;
    return rule.form == nullptr || rule.form(answer, text);
}

int CollectAnswer(AnswerInput& input, char* buffer, int length, const AnswerRule& rule,
                  const AnswerTiming& timing, uint64_t* heardAtMs) {
    if (buffer == nullptr || length <= 0) return 0;
    if (rule.kind == AnswerRule::kNextLine) return CollectLine(input, buffer, length, rule, timing, heardAtMs);

    const uint64_t deadline = timing.startMs + timing.windowMs;
    const int expected = input.ExpectedBytes();
    Collection held(rule, length);
    bool quiet = false;
    bool fresh = false;  // bytes came since the last wait
    for (;;) {
        Collection::Step step = held.Decide(quiet, false);
        if (step == Collection::kDone) break;
        uint64_t now = input.NowMs();
        if (now >= deadline || held.Full()) {
            held.Decide(true, true);
            break;
        }
        // Once an answer has begun, the bytes it still needs are waited for
        // by their wire time rather than one wake-up each (bytes that came
        // all at once need no such wait); a single byte is waited for as it
        // comes.
        bool paced = false;
        if (fresh) {
            const int need = held.Needed(expected);
            if (need > 1) paced = input.AwaitBytes(need, deadline);
            fresh = false;
        }
        if (!paced) {
            uint64_t left = deadline - now;
            uint32_t wait = left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
            const bool gap = step == Collection::kWaitGap;
            if (gap && wait > timing.quietGapMs) wait = timing.quietGapMs;
            if (!input.WaitInput(wait)) {
                quiet = gap;  // the answer went quiet: judged as it stands
                continue;
            }
        }
        int n = input.ReadQueued(held.Room(), held.RoomLeft());
        if (n < 0) return -1;
        if (n == 0) continue;
        if (heardAtMs != nullptr) *heardAtMs = input.NowMs();
        held.Took(n);
        quiet = false;
        fresh = true;
    }
    if (held.Whole()) input.AnswerTook(held.Consumed());
    return held.Give(buffer, length);
}

}  // namespace varnex
