/*
 * Supplies the steps of a text read: the request bytes, the answer group of a table row, one
 * exchange and the decoding of a field. The caller holds the port guard while PollTextAnswer fills
 * its buffer, then stores the result. The decoders work on that stored copy, so they need no port.
 */
#include "drivers/TextLineReader.h"

#include <cstring>

#include "codec/ValueDecoder.h"
#include "log/Log.h"
#include "varnex/varnex.h"

namespace varnex {

TextRequest CommandLineRequest(const CommandEntry& entry) {
    TextRequest request;
    // Bounded twice: a command without a NUL stops at the field's end, a longer one at the
    // request's 48 bytes.
    size_t n = strnlen(entry.szSendCmd, sizeof entry.szSendCmd);
    if (n > sizeof request.bytes) n = sizeof request.bytes;
    std::memcpy(request.bytes, entry.szSendCmd, n);
    request.length = static_cast<int>(n);
    return request;
}

int AnswerGroupOfRow(const TextDriverProfile& profile, int row) {
    if (row < 0 || row >= profile.groupCount) return -1;
    return profile.answerOf != nullptr ? profile.answerOf[row] : row;
}

int PollTextAnswer(const TextDriverProfile& profile, CSerialPort& port, const DriverArgs& args,
                   const TextRequest& request, char* answer, int* n) {
    *n = 0;
    int cap = profile.receiveCap < kTextMaxAnswer ? profile.receiveCap : kTextMaxAnswer;
    // Cleared whole because the caller stores storeBytes bytes whatever *n is; stale bytes would
    // otherwise reach the cache.
    std::memset(answer, 0, static_cast<size_t>(kTextMaxAnswer));
    // A listening driver asks nothing: whatever the device sent by itself is the answer.
    int rc = profile.listenOnly
                 ? Listen(port, args.port, args.address, answer, cap, profile.rule, profile.exchange, n)
                 : Exchange(port, args.port, args.address, request.bytes, request.length, answer, cap,
                            profile.rule, profile.exchange, n);
    if (rc != 0) return rc;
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
    // A signal of no group succeeds here with value untouched, while DecodeRawField returns -1 for
    // it.
    if (group < 0 || answer == nullptr || value == nullptr) return 0;
    DecodeValue(entry.szType, FieldView(answer, answerSize, entry.nIndex), value, VARNEX_VALUE_MAX,
                entry.nLen, 0, 0);
    return 0;
}

int DecodeRawField(const CommandEntry& entry, int group, const char* answer, int answerSize,
                   char* value) {
    if (group < 0 || answer == nullptr) return -1;
    CopyTextField(answer, answerSize, entry.nIndex, entry.nLen, value);
    return 0;
}

}  // namespace varnex
