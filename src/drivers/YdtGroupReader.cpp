#include "drivers/YdtGroupReader.h"

#include <cstring>

#include "codec/ValueDecoder.h"
#include "varnex/varnex.h"

namespace varnex {

int BuildRequestFromForm(const YdtDriverProfile& profile, int address, const CommandEntry& entry,
                         char* out, int cap) {
    const char* cid2 = profile.request.cid2 != nullptr ? profile.request.cid2 : entry.szSendCmd;
    const char* info = profile.request.info != nullptr ? profile.request.info : entry.szSendCmd;
    int infoLength = profile.request.info != nullptr
                         ? static_cast<int>(std::strlen(profile.request.info))
                         : 2;
    return BuildYdtRequest(profile.header, address, cid2, info, infoLength, out, cap);
}

int BuildRequestCid2FromCommand(const YdtDriverProfile& profile, int address,
                                const CommandEntry& entry, char* out, int cap) {
    return BuildYdtRequest(profile.header, address, entry.szSendCmd, "01", 2, out, cap);
}

int BuildProfileRequest(const YdtDriverProfile& profile, int address, const CommandEntry& entry,
                        char* out, int cap) {
    if (profile.buildRequest != nullptr) return profile.buildRequest(profile, address, entry, out, cap);
    return BuildRequestFromForm(profile, address, entry, out, cap);
}

int ReportFailure(const YdtDriverProfile& profile, YdtFailure what, int code) {
    if (profile.onFailure != nullptr) profile.onFailure(what, code);
    return code;
}

namespace {

YdtFailure FailureOfCheck(YdtCheck check) {
    switch (check) {
        case YdtCheck::kLength: return YdtFailure::kLength;
        case YdtCheck::kChecksum: return YdtFailure::kChecksum;
        default: return YdtFailure::kRtn;
    }
}

int AnswerCap(int cap) { return cap < 0 ? 0 : (cap > kYdtMaxAnswer ? kYdtMaxAnswer : cap); }

}  // namespace

int ExchangeAndCheck(const YdtDriverProfile& profile, CSerialPort& port, const DriverArgs& args,
                     const char* request, int length, char* answer, int* n) {
    int rc = Exchange(port, args.port, args.address, request, length, answer,
                      AnswerCap(profile.answerCap), profile.answerRule, profile.exchange, n);
    if (rc != 0) {
        YdtFailure what = rc == profile.exchange.writeIncomplete ? YdtFailure::kWriteIncomplete
                                                                 : YdtFailure::kNothingReceived;
        return ReportFailure(profile, what, rc);
    }
    YdtCheck failed = YdtCheck::kEnd;
    rc = CheckYdtAnswer(answer, *n, profile.checks, profile.rtn, &failed);
    if (rc != 0) return ReportFailure(profile, FailureOfCheck(failed), rc);
    return 0;
}

int ExchangeUnderGuard(const YdtDriverProfile& profile, CSerialPort& port, PortGuard& guard,
                       const DriverArgs& args, const char* request, int length, char* reply,
                       int cap, const AnswerRule& rule, int* n) {
    *n = 0;
    GuardHolder hold(guard);
    if (!hold.Taken()) return profile.busyCode;
    char none[1];
    if (reply == nullptr || cap <= 0) {
        reply = none;
        cap = 0;
    }
    return Exchange(port, args.port, args.address, request, length, reply, cap, rule,
                    profile.exchange, n);
}

int SendValueCommand(const YdtDriverProfile& profile, CDeviceBase& base, PortGuard& guard,
                     int slots, const DriverArgs& args, const CommandEntry& entry, int setSignal) {
    CSerialPort* port = base.FindPort(args.port);
    if (port == nullptr || ProfileSlot(profile, args.address, slots) < 0) return -1;
    if (SignalNumber(args.signal) != setSignal) return 0;

    // The frame carries two characters of the value: a shorter value is not sent.
    char request[kYdtMaxRequest];
    int length = BuildYdtRequest(profile.header, args.address, entry.szSendCmd, args.value, 2,
                                 request, sizeof request);
    if (length == 0) return -1;
    char reply[kYdtMaxAnswer];
    int received = 0;
    ExchangeUnderGuard(profile, *port, guard, args, request, length, reply,
                       AnswerCap(profile.answerCap), profile.answerRule, &received);
    return 0;
}

void DecodeField(const YdtDriverProfile& profile, const SignalGroup& group,
                 const CommandEntry& entry, const char* answer, int answerSize, char* value) {
    bool bits = profile.useBits || group.bits;
    int firstBit = bits ? entry.nStaBit : 0;
    int lastBit = bits ? entry.nEndBit : 0;
    const char* type = group.type != nullptr ? group.type : entry.szType;
    DecodeValue(type, FieldView(answer, answerSize, entry.nIndex), value, VARNEX_VALUE_MAX,
                entry.nLen, firstBit, lastBit);
}

int ProfileSlot(const YdtDriverProfile& profile, int address, int slots) {
    if (profile.sharedSlot)
        return (address >= profile.minAddress && address <= profile.maxAddress) ? 0 : -1;
    return SlotOfAddress(address, slots);
}

void ClearValue(char* value) {
    if (value != nullptr) std::memset(value, 0, VARNEX_VALUE_MAX);
}

}  // namespace varnex
