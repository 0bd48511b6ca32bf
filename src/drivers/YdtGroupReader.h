// The read road shared by the drivers of YD/T 1363.3 devices that cache one
// answer per answer group and bus address: decide from the group table
// whether to poll, exchange one frame under the port guard, check and store
// the answer, apply the freshness rule, decode the field. A driver supplies
// only its differences, as a YdtDriverProfile.
#pragma once
#include <cstdint>

#include "codec/CommandTable.h"
#include "codec/YdtFrame.h"
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/Exchange.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"
#include "comm/SignalGroups.h"

namespace varnex {

struct YdtDriverProfile {
    YdtHeader header;
    const SignalGroup* groups;
    int groupCount;
    // Builds the request of a signal; the frame length, or 0 to send nothing.
    int (*buildRequest)(const YdtHeader& header, int address, const CommandEntry& entry,
                        char* out, int cap);
    int answerCap;   // the most bytes an answer is read with (at most kYdtMaxAnswer)
    int busyCode;
    ExchangeCodes exchange;
    YdtCheckCodes checks;
    RtnRule rtn;
    uint32_t freshMs;  // answers older than this are refused
    bool useBits;      // decode "BIT" with the entry's StaBit/EndBit instead of bit 0
};

constexpr int kYdtMaxAnswer = 1024;

// The request as most battery and UPS units take it: CID2 from the first two
// characters of "SendCmd", INFO "01".
int BuildRequestCid2FromCommand(const YdtHeader& header, int address, const CommandEntry& entry,
                                char* out, int cap);

// One poll: request, exchange under the guard, answer checks. 0 with the
// answer in `answer` (n bytes), or the code to return.
int PollYdt(const YdtDriverProfile& profile, CSerialPort& port, PortGuard& guard,
            const DriverArgs& args, const CommandEntry& entry, char* answer, int* n);

// Decodes the signal's field from a stored answer into the host's buffer.
void DecodeField(const YdtDriverProfile& profile, const CommandEntry& entry, const char* answer,
                 int answerSize, char* value);

uint64_t NowMs();

// The whole read of one signal; the result for the host.
template <class Cache>
int ReadYdtSignal(const YdtDriverProfile& profile, CDeviceBase& base, PortGuard& guard,
                  Cache& cache, const DriverArgs& args, const CommandEntry& entry) {
    CSerialPort* port = base.FindPort(args.port);
    if (port == nullptr) return -1;
    int slot = SlotOfAddress(args.address, Cache::kSlots);
    if (slot < 0) return -1;

    int number = SignalNumber(args.signal);
    int group = GroupOfSignal(profile.groups, profile.groupCount, number);
    bool poll = NeedsPoll(profile.groups, profile.groupCount, number,
                          [&](int g) { return cache.Empty(g, slot); });
    if (poll) {
        char answer[kYdtMaxAnswer];
        int n = 0;
        int rc = PollYdt(profile, *port, guard, args, entry, answer, &n);
        if (rc != 0) return rc;
        if (group >= 0) cache.Store(group, slot, answer, profile.answerCap);
        cache.Stamp(slot, NowMs());
    }
    if (!cache.Fresh(slot, NowMs(), profile.freshMs)) return -1;
    if (group >= 0 && args.value != nullptr)
        DecodeField(profile, entry, cache.Answer(group, slot), Cache::kSize, args.value);
    return 0;
}

}  // namespace varnex
