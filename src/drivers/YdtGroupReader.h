// The read path shared by the drivers of YD/T 1363.3 devices that cache one
// answer per answer group (and per bus address, or one for the whole object):
// decide from the group table whether to poll, exchange one frame under the
// port guard, check and store the answer, apply the freshness rule, decode
// the field. A driver carries no read path of its own: it states its
// differences as data in a YdtDriverProfile, whose defaults are the common
// contract.
//
// How a driver states its differences:
// - frames: `header` (VER, CID1); the request from `request` (CID2 and INFO
//   fixed or taken from "SendCmd") or, when a form is chosen per command, the
//   hook `buildRequest` (0 sends nothing: the read still takes the guard and
//   ends at once as "nothing received");
// - groups: the SignalGroup table (stored range, decoded range, poll-if-empty
//   range with one quiet signal, poll signals, per-group "BIT" range and fixed
//   decoder type); a signal stored into two groups lies in both stored ranges
//   and in the decoded range of one;
// - cache shape: the driver's ResponseCache<Groups, Slots, Size>; Slots = 20
//   gives one slot per address 1..20, `sharedSlot` with Slots = 1 one slot per
//   group for the whole object (the address then only goes into the request);
//   each group's answer carries its own time stamp and goes stale alone; a
//   group asked with several commands (several poll signals) serves a signal
//   only the answer of the signal's own command (another command's answer
//   held there, after the signal's own poll failed, is not its answer);
// - answer checks: `answerCap`, `checks` (codes and order), `rtn` (refused
//   texts with one code, or the RTN read as a number and handed back);
// - codes: `busyCode`, `exchange` (write incomplete, nothing received);
// - freshness: `freshMs` (kNeverStale: answers are served however old);
// - `clearValue`: the host's buffer is cleared before anything else;
// - logging: the hook `onFailure`, told of every failure (null: silent);
// - answers of other requests: `infoLengths`, what an answer to each group
//   carries at least by the group's layout.
// Set commands (YdtSetCommand.h) take the same guard and read the raw reply.
#pragma once
#include <cstdint>

#include "codec/CommandTable.h"
#include "codec/YdtFrame.h"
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

constexpr int kYdtMaxAnswer = 1024;
constexpr int kYdtMaxRequest = 128;
constexpr uint32_t kNeverStale = 0;

// What went wrong, for a driver that logs its failures.
enum class YdtFailure {
    kNoPort,           // no open port with the given number
    kBusy,             // the port guard is held by another exchange
    kWriteIncomplete,  // fewer bytes written than the request holds
    kNothingReceived,  // the read returned no bytes (or there was no request)
    kLength,           // LENGTH checksum digit wrong
    kChecksum,         // CHKSUM wrong
    kRtn,              // RTN refused
};

// The request of a driver whose frames differ only in CID2 and INFO.
struct YdtRequestForm {
    const char* cid2 = nullptr;  // fixed CID2, or null: the first two characters of "SendCmd"
    const char* info = "";       // fixed INFO text, or null: the first two characters of "SendCmd"
};

struct YdtDriverProfile {
    YdtHeader header;
    const SignalGroup* groups = nullptr;
    int groupCount = 0;
    // Per group, in the table's order: the fewest INFO characters an answer
    // stored into it carries, where the last field its signals decode ends
    // (for a group asked with several commands, the shortest of their
    // answers). A frame of the right address that carries less is no answer
    // to the request (a late or repeated answer of another group) and is
    // skipped. Null, or 0 for a group: no such test.
    const int* infoLengths = nullptr;
    YdtRequestForm request;
    // Builds the request of a signal instead of `request`; the frame length,
    // or 0 to send nothing.
    int (*buildRequest)(const YdtDriverProfile& profile, int address, const CommandEntry& entry,
                        char* out, int cap) = nullptr;
    int answerCap = 256;  // the most bytes an answer is read with (at most kYdtMaxAnswer)
    // The frame begins at its SOI "~" (bytes before it, such as the tail of a
    // frame whose head went with the purge, are no answer) and ends at its CR;
    // its ADR (positions 3 and 4) is the request's, so a frame of another
    // unit on the line is not taken for this answer (VER and CID1 are not
    // compared: some units answer with their own).
    AnswerRule answerRule = AnswerRule::EndByte('\r').Formed("~", nullptr).AddressedAt(3, 2);
    int busyCode = kPortBusy;
    ExchangeCodes exchange;  // kWriteIncomplete, kNothingReceived
    YdtCheckCodes checks = {kLengthBad, kChecksumBad, kRtnError};
    RtnRule rtn;  // no RTN refused
    uint32_t freshMs = 60000;  // answers older than this are refused; kNeverStale: never
    bool useBits = false;      // every group decodes "BIT" with StaBit/EndBit (else per group)
    bool sharedSlot = false;   // one slot per group for the whole object (cache Slots = 1)
    int minAddress = 1;        // with sharedSlot: the addresses accepted
    int maxAddress = 255;
    bool clearValue = false;   // clear the host's buffer (80 bytes) first, on every read
    void (*onFailure)(YdtFailure what, int code) = nullptr;
};

// The request from the profile's form: CID2 and INFO fixed or from "SendCmd".
int BuildRequestFromForm(const YdtDriverProfile& profile, int address, const CommandEntry& entry,
                         char* out, int cap);
// The request as the battery monitor takes it: CID2 from "SendCmd", INFO "01".
int BuildRequestCid2FromCommand(const YdtDriverProfile& profile, int address,
                                const CommandEntry& entry, char* out, int cap);
// The profile's request for a signal (its hook, or its form); 0: nothing to send.
int BuildProfileRequest(const YdtDriverProfile& profile, int address, const CommandEntry& entry,
                        char* out, int cap);

// The most bytes an answer is read with: the profile's answerCap, kept to 0..kYdtMaxAnswer.
int AnswerReadCap(const YdtDriverProfile& profile);

// Tells the profile's hook, then gives `code` back.
int ReportFailure(const YdtDriverProfile& profile, YdtFailure what, int code);

// A key of what the answer held in `group`'s slot must have been asked to
// serve a read that sends `request`: for a group asked with several
// commands, the request's CID2, LENGTH and INFO (its header and address are
// the slot's); 0 for any other group, or no request: the slot serves any read.
uint32_t HeldAnswerKey(const SignalGroup& group, const char* request, int length);

// The INFO characters an answer to a request for signal `number` carries at
// least: the most that any group storing the signal needs (0: no test).
int InfoLengthAsked(const YdtDriverProfile& profile, int number);

// With the guard held: write the request, read the answer, run the checks.
// Frames that cannot answer the request for args.signal (too short for its
// group, unless they refuse it) are skipped while the answer is read.
// 0 with the answer in `answer` (n bytes), or the code to return.
int ExchangeAndCheck(const YdtDriverProfile& profile, CSerialPort& port, const DriverArgs& args,
                     const char* request, int length, char* answer, int* n);

// One poll: request, exchange under the guard, answer checks; on success
// `onAnswer(answer, n)` runs while the guard is still held, so answers are
// stored in the order they came off the line.
template <class OnAnswer>
int PollYdt(const YdtDriverProfile& profile, CSerialPort& port, PortGuard& guard,
            const DriverArgs& args, const CommandEntry& entry, char* answer, int* n,
            OnAnswer&& onAnswer) {
    *n = 0;
    char request[kYdtMaxRequest];
    int length = BuildProfileRequest(profile, args.address, entry, request, sizeof request);
    GuardHolder hold(guard);
    if (!hold.Taken()) return ReportFailure(profile, YdtFailure::kBusy, profile.busyCode);
    int rc = ExchangeAndCheck(profile, port, args, request, length, answer, n);
    ReportExchange(args.report, rc);
    if (rc == 0) onAnswer(static_cast<const char*>(answer), *n);
    return rc;
}

// Decodes the signal's field from a stored answer of group g into the host's buffer.
void DecodeField(const YdtDriverProfile& profile, const SignalGroup& group,
                 const CommandEntry& entry, const char* answer, int answerSize, char* value);

// The cache slot of an address for this profile, or -1 when it is refused.
int ProfileSlot(const YdtDriverProfile& profile, int address, int slots);

// Clears the host's buffer (VARNEX_VALUE_MAX bytes).
void ClearValue(char* value);

// The whole read of one signal; the result for the host.
template <class Cache>
int ReadYdtSignal(const YdtDriverProfile& profile, CDeviceBase& base, PortGuard& guard,
                  Cache& cache, const DriverArgs& args, const CommandEntry& entry) {
    if (profile.clearValue) ClearValue(args.value);
    CSerialPort* port = base.FindPort(args.port);
    if (port == nullptr) return ReportFailure(profile, YdtFailure::kNoPort, kNoInstance);
    int slot = ProfileSlot(profile, args.address, Cache::kSlots);
    if (slot < 0) return kNoInstance;

    const int groups = profile.groupCount < Cache::kGroups ? profile.groupCount : Cache::kGroups;
    const int number = SignalNumber(args.signal);
    char own[kYdtMaxRequest];
    const int ownLength = BuildProfileRequest(profile, args.address, entry, own, sizeof own);
    auto keyOf = [&](int g) { return HeldAnswerKey(profile.groups[g], own, ownLength); };
    CacheHold<Cache> hold(cache);
    const bool poll = hold.Look([&](const Cache& c) {
        return NeedsPoll(profile.groups, groups, number, [&](int g) { return c.Empty(g, slot); });
    });
    if (poll) {
        char answer[kYdtMaxAnswer];
        int n = 0;
        int stored = profile.answerCap < kYdtMaxAnswer ? profile.answerCap : kYdtMaxAnswer;
        int rc = PollYdt(profile, *port, guard, args, entry, answer, &n,
                         [&](const char* text, int) {
                             Cache& c = hold.Keep();
                             const uint64_t now = NowMs();
                             for (int g = 0; g < groups; ++g)
                                 if (GroupStores(profile.groups[g], number)) {
                                     c.Store(g, slot, text, stored);
                                     c.Stamp(g, slot, now);
                                     c.SetAsked(g, slot, keyOf(g));
                                 }
                         });
        if (rc != 0) return rc;
    }

    Cache& c = hold.Keep();
    int group = GroupOfSignal(profile.groups, groups, number);
    const uint64_t now = NowMs();
    if (profile.freshMs != kNeverStale && !c.Fresh(group, slot, now, profile.freshMs))
        return kNoInstance;
    if (group >= 0 && keyOf(group) != 0 && c.Asked(group, slot) != keyOf(group)) return kNoInstance;
    if (group >= 0 && args.value != nullptr) {
        DecodeField(profile, profile.groups[group], entry, c.Answer(group, slot), Cache::kSize,
                    args.value);
        c.ReportServe(args.report, group, slot, now);
    }
    return kOk;
}

}  // namespace varnex
