#include "drivers/TextLineReader.h"

#include <cstring>

#include "codec/ValueDecoder.h"
#include "comm/AnswerReader.h"
#include "comm/ReturnCodes.h"
#include "log/Log.h"
#include "varnex/varnex.h"

namespace varnex {

namespace {

// "Index" plus `chars`, or 0 for a field before the line.
int FieldEndAt(int index, int chars) {
    if (index < 0) return 0;
    long long end = static_cast<long long>(index) + chars;
    return end > kTextMaxAnswer ? kTextMaxAnswer + 1 : static_cast<int>(end);
}

// True when the text answer stored in `answer` (`size` bytes, up to its first
// NUL, without its CR) holds `chars` characters from `index`.
bool LineHolds(const char* answer, int size, long long index, long long chars) {
    if (answer == nullptr || index < 0) return false;
    long long line = static_cast<long long>(strnlen(answer, size > 0 ? static_cast<size_t>(size) : 0));
    if (line > 0 && answer[line - 1] == '\r') --line;
    return index + (chars > 0 ? chars : 0) <= line;
}

// The characters of a status line of numbers, after its lead.
bool NumberLineChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == ' ' || c == '-' || c == '+'; }

// A status line of numbers parts its fields by one blank each, every number
// printed to its full width: a blank right after the lead or after another
// blank is where the unit left a field empty (it sent nothing, or blanks,
// for it). The position of that field's column, or 0 when the line has none
// (or is not a line of numbers: a text field may hold blanks of its own).
long long EmptyFieldAt(const char* line, long long n) {
    for (long long i = 1; i < n; ++i)
        if (!NumberLineChar(line[i])) return 0;
    for (long long i = 1; i < n; ++i)
        if (line[i] == ' ' && (i == 1 || line[i - 1] == ' ')) return i;
    return 0;
}

enum class FieldState { kHeld, kEmpty, kAbsent };

// What the text answer stored in `answer` says of the field of `chars`
// characters at `index`: the line holds it; it is the field the unit left
// empty; or it is not there: the line is too short, or an empty field before
// it moved it from its column (what stands there belongs to a later field).
FieldState LineField(const char* answer, int size, long long index, long long chars) {
    if (!LineHolds(answer, size, index, chars)) return FieldState::kAbsent;
    long long line = static_cast<long long>(strnlen(answer, static_cast<size_t>(size)));
    if (line > 0 && answer[line - 1] == '\r') --line;
    const long long empty = EmptyFieldAt(answer, line);
    if (empty == 0 || index + (chars > 0 ? chars : 0) < empty) return FieldState::kHeld;
    return index == empty ? FieldState::kEmpty : FieldState::kAbsent;
}

// The value of a field by its state: 0 after `decode` for a field the line
// holds, 0 with an empty text for an empty one, else kFieldAbsent.
template <typename DecodeFn>
int DecodeLineField(const char* answer, int size, long long index, long long chars, char* value,
                    DecodeFn decode) {
    switch (LineField(answer, size, index, chars)) {
        case FieldState::kAbsent: return kFieldAbsent;
        case FieldState::kEmpty:
            if (value != nullptr) value[0] = '\0';
            return 0;
        case FieldState::kHeld: break;
    }
    decode();
    return 0;
}

}  // namespace

TextRequest CommandLineRequest(const CommandEntry& entry) {
    TextRequest request;
    size_t n = strnlen(entry.szSendCmd, sizeof entry.szSendCmd);
    if (n > sizeof request.bytes) n = sizeof request.bytes;
    std::memcpy(request.bytes, entry.szSendCmd, n);
    request.length = static_cast<int>(n);
    request.fieldEnd = TypedFieldEnd(entry);
    return request;
}

int TypedFieldEnd(const CommandEntry& entry) {
    return FieldEndAt(entry.nIndex, DecodedChars(entry.szType, entry.nLen));
}

int RawFieldEnd(const CommandEntry& entry) { return FieldEndAt(entry.nIndex, entry.nLen > 0 ? entry.nLen : 0); }

bool PrintableText(const char* text, int n) {
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

bool StatusLineText(const char* text, int n) {
    if (n == 4 && std::memcmp(text + 1, "NAK", 3) == 0) return false;  // the unit refused the command
    return PrintableText(text, n);
}

AnswerRule StatusLineRule(const char* leads) {
    return AnswerRule::EndByte('\r').WholeOnly().Formed(leads, StatusLineText);
}

int AnswerGroupOfRow(const TextDriverProfile& profile, int row) {
    if (row < 0 || row >= profile.groupCount) return -1;
    return profile.answerOf != nullptr ? profile.answerOf[row] : row;
}

uint32_t TextAnswerKey(const TextDriverProfile& profile, int group, const CommandEntry& entry) {
    if (group < 0 || profile.listenOnly) return 0;
    bool shared = false;
    for (int row = 0; row < profile.groupCount && !shared; ++row)
        shared = AnswerGroupOfRow(profile, row) == group && AskedWithSeveral(profile.groups[row]);
    if (!shared) return 0;
    uint32_t key = 2166136261u;  // FNV-1a of the command
    const size_t n = strnlen(entry.szSendCmd, sizeof entry.szSendCmd);
    for (size_t i = 0; i < n; ++i) key = (key ^ static_cast<unsigned char>(entry.szSendCmd[i])) * 16777619u;
    return key != 0 ? key : 1;
}

int PollTextAnswer(const TextDriverProfile& profile, CSerialPort& port, const DriverArgs& args,
                   const TextRequest& request, char* answer, int* n) {
    *n = 0;
    int cap = profile.receiveCap < kTextMaxAnswer ? profile.receiveCap : kTextMaxAnswer;
    std::memset(answer, 0, static_cast<size_t>(kTextMaxAnswer));
    // A line too short for the field this read wants is not its answer.
    const AnswerRule rule = profile.rule.HasForm() && request.fieldEnd > profile.rule.fewest
                                ? profile.rule.Holding(request.fieldEnd)
                                : profile.rule;
    // A listening driver asks nothing: whatever the device sent by itself is the answer.
    int rc = profile.listenOnly
                 ? Listen(port, args.port, args.address, answer, cap, rule, profile.exchange, n)
                 : Exchange(port, args.port, args.address, request.bytes, request.length, answer, cap, rule,
                            profile.exchange, n);
    if (rc != 0) return rc;
    // The port's collection skips what has not the form; an answer that came
    // some other way is judged by the same test before it is stored.
    if (!AnswerHasForm(rule, answer, *n)) {
        std::memset(answer, 0, static_cast<size_t>(kTextMaxAnswer));
        *n = 0;
        return profile.exchange.nothingReceived;
    }
    return profile.check != nullptr ? profile.check(answer, n, request) : 0;
}

void CopyTextField(const char* text, int size, long long from, long long count, char* value) {
    if (value == nullptr) return;
    const long long room = VARNEX_VALUE_MAX - 1;
    if (count > room) count = room;
    long long k = 0;
    // With size 82, from 80 and count 5, only offsets 80 and 81 are copied; a negative from or
    // count gives the empty text.
    for (; text != nullptr && k < count && from >= 0 && from + k < size; ++k) {
        char c = text[from + k];
        if (c == '\0') break;
        value[k] = c;
    }
    value[k] = '\0';
}

int DecodeTypedField(const CommandEntry& entry, int group, const char* answer, int answerSize,
                     char* value) {
    if (group < 0 || answer == nullptr || value == nullptr) return 0;
    return DecodeLineField(answer, answerSize, entry.nIndex, DecodedChars(entry.szType, entry.nLen), value, [&] {
        DecodeValue(entry.szType, FieldView(answer, answerSize, entry.nIndex), value, VARNEX_VALUE_MAX,
                    entry.nLen, 0, 0);
    });
}

int DecodeRawField(const CommandEntry& entry, int group, const char* answer, int answerSize,
                   char* value) {
    if (group < 0 || answer == nullptr) return -1;
    return DecodeLineField(answer, answerSize, entry.nIndex, entry.nLen, value,
                           [&] { CopyTextField(answer, answerSize, entry.nIndex, entry.nLen, value); });
}

}  // namespace varnex
