// The read path shared by the UPS drivers that speak short text command lines
// (and the few that answer with plain bytes): the group table decides whether
// a read polls, one request and its answer go over the port under the port
// guard, the answer is stored for its answer group, the freshness rule is
// applied and the signal's field is decoded from the stored answer. A driver
// supplies its request bytes and a TextDriverProfile with its differences.
#pragma once
#include <cstdint>

#include "codec/CommandTable.h"
#include "comm/AnswerRule.h"
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/Exchange.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"
#include "comm/ReturnCodes.h"
#include "comm/SignalGroups.h"
#include "platform/Clock.h"

namespace varnex {

// The most bytes any of these devices is read with.
constexpr int kTextMaxAnswer = 258;

// Decodes the field of `entry` from the answer of answer group `group` (-1:
// the signal has no group, `answer` is null) into `value` (may be null);
// the read's result.
using TextDecodeFn = int (*)(const CommandEntry& entry, int group, const char* answer,
                             int answerSize, char* value);
struct TextRequest;
// 0 when the answer of *n bytes may be stored, else the code to return. The
// answer buffer holds kTextMaxAnswer bytes, NUL past the answer; a check may
// make the answer whole again (and change *n), knowing the request written.
using TextCheckFn = int (*)(char* answer, int* n, const TextRequest& request);

// The decoder most drivers use: the typed value decoders, bit numbers 0, on
// the field at "Index", "Len" long; kFieldAbsent when the stored line does
// not hold the characters the decoder reads. In a status line of numbers
// (fields parted by one blank each, each printed to its width), a blank after
// the lead or after another blank is a field the unit left empty: that field
// reads as an empty text with 0, and every field after it gives kFieldAbsent
// (its column holds another field's characters).
int DecodeTypedField(const CommandEntry& entry, int group, const char* answer, int answerSize,
                     char* value);

// Where the field of `entry` ends in an answer line: "Index" plus the
// characters the typed decoder of its "type" reads, or plus "Len" raw
// characters; 0 when "Index" lies before the line.
int TypedFieldEnd(const CommandEntry& entry);
int RawFieldEnd(const CommandEntry& entry);

// True when the `n` characters of `text` are all printable ASCII.
bool PrintableText(const char* text, int n);

// The status lines of the command-line units: CR-ended text that begins with
// "(" or "#" (`leads`), printable characters only, and not the unit's
// refusal "(NAK"; a line the window cuts is not taken.
bool StatusLineText(const char* text, int n);
AnswerRule StatusLineRule(const char* leads = "(#");

// The defaults are what most of these drivers do: one answer for the whole
// device, a request written and its answer read up to its CR.
struct TextDriverProfile {
    // The rows of the group table. A signal belongs to the first row that
    // holds it; every row adds its poll conditions.
    const SignalGroup* groups = nullptr;
    int groupCount = 0;
    // The answer group each row stores into and tests for emptiness
    // (nullptr: row k is answer group k).
    const int* answerOf = nullptr;
    // Every read polls while any answer group is still empty.
    bool pollWhileAnyEmpty = false;
    // One cache slot per bus address 1..slots (others are refused) instead of
    // one for the whole device.
    bool addressed = false;
    // Writes nothing: a poll takes what the device sent by itself.
    bool listenOnly = false;
    int receiveCap = kTextMaxAnswer;               // the answer is read with at most this many bytes
    int storeBytes = 256;                          // the first this many bytes of the answer are stored
    AnswerRule rule = StatusLineRule();            // when an answer is whole, and its form
    int busyCode = kPortBusy;
    ExchangeCodes exchange;                        // kWriteIncomplete, kNothingReceived
    TextCheckFn check = nullptr;                   // nullptr: answers are not examined
    TextDecodeFn decode = DecodeTypedField;
    uint32_t freshMs = 60000;                      // answers older than this are refused
};

// The request of one read: the bytes to write, and where the field the read
// wants ends in the answer line: a line of a rule with a form that is
// shorter is not this read's answer.
struct TextRequest {
    char bytes[48] = {};
    int length = 0;
    int fieldEnd = 0;
};

// "SendCmd" up to its first NUL (for the command-line reader: the command and
// its CR), for the field of a typed decoder.
TextRequest CommandLineRequest(const CommandEntry& entry);

// The answer group of row `row`, or -1.
int AnswerGroupOfRow(const TextDriverProfile& profile, int row);

// A key of the command a read of `entry` sends, when answer group `group`
// holds the answers of several commands (a row of it has several poll
// signals): the group's answer serves only the reads of the command that
// asked for it. 0: the group's answer serves every read of it.
uint32_t TextAnswerKey(const TextDriverProfile& profile, int group, const CommandEntry& entry);

// The poll decision of the profile for signal `number`.
template <typename EmptyFn>
bool TextNeedsPoll(const TextDriverProfile& profile, int answerGroups, int number, EmptyFn empty) {
    if (profile.pollWhileAnyEmpty)
        for (int g = 0; g < answerGroups; ++g)
            if (empty(g)) return true;
    return NeedsPoll(profile.groups, profile.groupCount, number,
                     [&](int row) { return empty(AnswerGroupOfRow(profile, row)); });
}

// One exchange under the guard the caller holds: write the request (unless the
// profile only listens), read the answer into `answer` (zeroed, receiveCap
// bytes) by the profile's rule, holding the request's field, and check it.
// 0 with *n > 0, or the code to return: an answer without the rule's form is
// none ("nothing received").
int PollTextAnswer(const TextDriverProfile& profile, CSerialPort& port, const DriverArgs& args,
                   const TextRequest& request, char* answer, int* n);

// Further decoders shared by several drivers.
// "Len" characters from "Index" as they stand, NUL-terminated; -1 for a
// signal of no group, kFieldAbsent when the stored line does not hold them;
// an empty field, and those after it, as DecodeTypedField gives them.
int DecodeRawField(const CommandEntry& entry, int group, const char* answer, int answerSize,
                   char* value);
// Copies up to `count` characters of `text` (which holds `size` bytes; the
// text ends at its first NUL) from `from` into `value` as a NUL-terminated
// text of at most VARNEX_VALUE_MAX bytes.
void CopyTextField(const char* text, int size, long long from, long long count, char* value);

// The whole read of one signal; the result for the host.
template <class Cache>
int ReadTextSignal(const TextDriverProfile& profile, CDeviceBase& base, PortGuard& guard,
                   Cache& cache, const DriverArgs& args, const TextRequest& request,
                   const CommandEntry& entry) {
    CSerialPort* port = base.FindPort(args.port);
    if (port == nullptr) return -1;
    int slot = profile.addressed ? SlotOfAddress(args.address, Cache::kSlots) : 0;
    if (slot < 0) return -1;

    int number = SignalNumber(args.signal);
    int group = AnswerGroupOfRow(profile, GroupOfSignal(profile.groups, profile.groupCount, number));
    if (group >= Cache::kGroups) group = -1;
    // In a group several commands share, the answer of another command is
    // none for this read: it polls as for an empty group, or gets a code.
    const uint32_t key = group >= 0 ? TextAnswerKey(profile, group, entry) : 0;
    auto otherCommand = [&](const Cache& c) { return key != 0 && c.Asked(group, slot) != key; };
    CacheHold<Cache> hold(cache);
    const bool poll = hold.Look([&](const Cache& c) {
        return TextNeedsPoll(profile, Cache::kGroups, number, [&](int g) {
            return g >= 0 && g < Cache::kGroups && (c.Empty(g, slot) || (g == group && otherCommand(c)));
        });
    });
    if (poll) {
        GuardHolder guardHold(guard);
        if (!guardHold.Taken()) return profile.busyCode;
        char answer[kTextMaxAnswer];
        int n = 0;
        int rc = PollTextAnswer(profile, *port, args, request, answer, &n);
        ReportExchange(args.report, rc);
        if (rc != 0) return rc;
        // Stored before the guard is released, so an older answer never
        // overwrites a newer one.
        Cache& c = hold.Keep();
        if (group >= 0) {
            c.Store(group, slot, answer, profile.storeBytes);
            c.Stamp(group, slot, NowMs());
            c.SetAsked(group, slot, key);
        }
    }
    Cache& c = hold.Keep();
    const uint64_t now = NowMs();
    if (!c.Fresh(group, slot, now, profile.freshMs)) return -1;
    if (group >= 0 && otherCommand(c)) return -1;
    const char* answer = group >= 0 ? c.Answer(group, slot) : nullptr;
    const int rc = profile.decode(entry, group, answer, Cache::kSize, args.value);
    if (rc == 0 && group >= 0) c.ReportServe(args.report, group, slot, now);
    return rc;
}

}  // namespace varnex
