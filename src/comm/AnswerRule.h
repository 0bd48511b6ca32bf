// When an answer is whole: at an end byte, at an exact length, at the count
// its header gives, or after a quiet gap on the line; or, for a unit that
// talks by itself, at the end of the next whole line. The answer window is
// the upper bound in every case. The rule also carries what tells this
// request's answer from other bytes on the line: the request itself (an
// adapter's echo of it), the bytes where the answer repeats the unit's
// address, whether an answer can be this request's at all, the type's own
// check of an answer, and the form of an answer (the characters it begins
// with, what its text holds).
#pragma once

namespace varnex {

struct AnswerRule {
    enum Kind {
        kQuietGap,
        kEndByte,
        kExactLength,
        // "header" and `value` decimal digits that count the characters
        // after them; an answer without that header ends at a quiet gap.
        kCounted,
        // What the unit sends by itself: what was queued before the read is
        // dropped, and so is the line that was under way; the answer is the
        // next whole line, from the byte after a line end (a LF after the CR
        // skipped) up to its CR, which is not kept.
        kNextLine,
    };
    Kind kind = kQuietGap;
    int value = 0;  // the end byte, the length, or the count's digits
    const char* header = nullptr;  // kCounted: the text before the count

    // The request just written. A two-wire RS-485 adapter sends it back before
    // the device answers: bytes received that start with exactly these are
    // skipped, and the answer is awaited behind them within the same window.
    const char* echo = nullptr;
    int echoLength = 0;

    // Where the answer repeats the unit's address as the request gives it:
    // a whole answer that begins with the request's first byte but differs
    // from the request here is another unit's (an answer that came too late
    // for its own exchange) and is skipped like the echo. 0 bytes: no check.
    int addressAt = 0;
    int addressLength = 0;

    // Whether a whole answer can be the answer to the request (`echo`, when
    // the read has one) by what it carries, given `fitsContext`: a frame as
    // long as the group asked for needs, a binary answer naming the unit and
    // the function asked for. One that cannot is another exchange's (a late
    // answer, or one the unit repeated) and is skipped like another unit's,
    // the answer awaited behind it within the same window. Null: any can.
    using FitsFn = bool (*)(const void* context, const char* request, int requestLength, const char* answer,
                            int n);
    FitsFn fits = nullptr;
    const void* fitsContext = nullptr;

    // The type's check of a whole answer (true: it holds), when it has one. An
    // answer that holds as it stands is taken even when it begins with the
    // request's bytes; without a check, those bytes are always taken for the echo.
    bool (*check)(const char* answer, int n) = nullptr;

    // An answer still short of its end when the window closes is not taken:
    // the read gives nothing.
    bool wholeOnly = false;

    // The form of a text answer, for the types whose answers have one: the
    // characters an answer begins with, the fewest characters it holds before
    // its end byte (the field the read wants must lie inside it), and the
    // type's own test of those characters. Bytes that come before an
    // answer's first character (a stray LF or NUL, the CR of a blank line)
    // belong to no answer and are dropped. A whole answer without the form
    // (a refusal, a piece of another line) is not this request's answer: it
    // is skipped like another unit's, and the answer awaited behind it.
    const char* leads = nullptr;
    int fewest = 0;
    bool (*form)(const char* text, int n) = nullptr;

    bool HasForm() const { return leads != nullptr || fewest > 0 || form != nullptr; }

    static AnswerRule QuietGap() { return Make(kQuietGap, 0); }
    static AnswerRule EndByte(unsigned char byte) { return Make(kEndByte, byte); }
    static AnswerRule ExactLength(int length) { return Make(kExactLength, length); }
    // An answer that begins with `text` and `digits` decimal digits counting
    // what follows them; one that stops short of its count is not taken.
    static AnswerRule Counted(const char* text, int digits) {
        AnswerRule rule = Make(kCounted, digits);
        rule.header = text;
        rule.wholeOnly = true;
        return rule;
    }
    // The next whole line ending in `end`; a line cut by the window is not taken.
    static AnswerRule NextLine(unsigned char end) {
        AnswerRule rule = Make(kNextLine, end);
        rule.wholeOnly = true;
        return rule;
    }

    // This rule, with `request` skipped when it comes back first.
    AnswerRule SkippingEcho(const char* request, int length) const {
        AnswerRule rule = *this;
        rule.echo = request;
        rule.echoLength = request != nullptr && length > 0 ? length : 0;
        return rule;
    }
    // This rule, for answers that carry the unit's address at the place the
    // request carries it.
    AnswerRule AddressedAt(int at, int length) const {
        AnswerRule rule = *this;
        rule.addressAt = at >= 0 ? at : 0;
        rule.addressLength = at >= 0 && length > 0 ? length : 0;
        return rule;
    }
    // This rule, with the type's test of what this request's answer carries;
    // `context` (may be null) must outlive the read.
    AnswerRule Fitting(FitsFn answerFits, const void* context) const {
        AnswerRule rule = *this;
        rule.fits = answerFits;
        rule.fitsContext = context;
        return rule;
    }
    // This rule, with the type's check of a whole answer.
    AnswerRule Checked(bool (*answerCheck)(const char* answer, int n)) const {
        AnswerRule rule = *this;
        rule.check = answerCheck;
        return rule;
    }
    // This rule, taking only answers that end within the window.
    AnswerRule WholeOnly() const {
        AnswerRule rule = *this;
        rule.wholeOnly = true;
        return rule;
    }
    // This rule, for answers that begin with one of `first` and whose
    // characters before the end byte pass `textForm` (nullptr: any).
    AnswerRule Formed(const char* first, bool (*textForm)(const char* text, int n)) const {
        AnswerRule rule = *this;
        rule.leads = first;
        rule.form = textForm;
        return rule;
    }
    // This rule, for answers that hold at least `chars` characters before the end byte.
    AnswerRule Holding(int chars) const {
        AnswerRule rule = *this;
        rule.fewest = chars > 0 ? chars : 0;
        return rule;
    }

private:
    static AnswerRule Make(Kind kind, int value) {
        AnswerRule rule;
        rule.kind = kind;
        rule.value = value;
        return rule;
    }
};

}  // namespace varnex
