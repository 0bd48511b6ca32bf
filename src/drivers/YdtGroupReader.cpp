#include "drivers/YdtGroupReader.h"

#include <cstring>

#include "codec/ValueDecoder.h"
#include "varnex/varnex.h"

namespace varnex {

int BuildRequestFromForm(const YdtDriverProfile& profile, int address, const CommandEntry& entry,
                         char* out, int cap) {
    const char* cid2 = profile.request.cid2 != nullptr ? profile.request.cid2 : entry.szSendCmd;
    const char* info = profile.request.info != nullptr ? profile.request.info : entry.szSendCmd;
    // INFO taken from "SendCmd" is two characters long whatever else the text holds. If `cid2` is
    // null as well, the same two characters serve as both CID2 and INFO.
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
    // The hook's result is final: a 0 from it does not fall back to the form.
    if (profile.buildRequest != nullptr) return profile.buildRequest(profile, address, entry, out, cap);
    return BuildRequestFromForm(profile, address, entry, out, cap);
}

int ReportFailure(const YdtDriverProfile& profile, YdtFailure what, int code) {
    if (profile.onFailure != nullptr) profile.onFailure(what, code);
    return code;
}

namespace {

// What a frame must carry to answer the request being made.
struct AnswerAsked {
    const YdtDriverProfile* profile;
    int infoLength;
};

bool ChecksRtn(const YdtCheckCodes& codes) {
    for (YdtCheck check : codes.order) {
        if (check == YdtCheck::kEnd) return false;
        if (check == YdtCheck::kRtn) return true;
    }
    return false;
}

// A frame carrying data carries at least the INFO of the group asked for. A
// refusal carries none: it answers whatever was asked, when the driver judges
// refusals (where it does not, a refusal would be decoded as data).
bool FrameAnswersAsked(const void* context, const char*, int, const char* answer, int n) {
    const AnswerAsked& asked = *static_cast<const AnswerAsked*>(context);
    if (YdtInfoCarried(n) >= asked.infoLength) return true;
    const YdtDriverProfile& profile = *asked.profile;
    return ChecksRtn(profile.checks) && RtnVerdict(profile.rtn, 1, answer, n) != 0;
}

YdtFailure FailureOfCheck(YdtCheck check) {
    // Any check other than length and checksum counts as an RTN failure.
    switch (check) {
        case YdtCheck::kLength: return YdtFailure::kLength;
        case YdtCheck::kChecksum: return YdtFailure::kChecksum;
        default: return YdtFailure::kRtn;
    }
}

}  // namespace

int AnswerReadCap(const YdtDriverProfile& profile) {
    const int cap = profile.answerCap;
    // Keeps the read within the kYdtMaxAnswer bytes of the caller's buffer: 218 stays 218, 2000
    // becomes 1024, -1 becomes 0.
    return cap < 0 ? 0 : (cap > kYdtMaxAnswer ? kYdtMaxAnswer : cap);
}

uint32_t HeldAnswerKey(const SignalGroup& group, const char* request, int length) {
    // CID2 at 7, LENGTH and INFO up to the CHKSUM: what tells the requests of one unit apart.
    constexpr int kAskedFrom = 7;
    constexpr int kAfterInfo = 5;
    if (!AskedWithSeveral(group) || request == nullptr || length < kAskedFrom + kAfterInfo) return 0;
    uint32_t key = 2166136261u;  // FNV-1a
    for (int i = kAskedFrom; i < length - kAfterInfo; ++i)
        key = (key ^ static_cast<unsigned char>(request[i])) * 16777619u;
    return key != 0 ? key : 1;
}

int InfoLengthAsked(const YdtDriverProfile& profile, int number) {
    if (profile.infoLengths == nullptr) return 0;
    int most = 0;
    for (int g = 0; g < profile.groupCount; ++g)
        if (GroupStores(profile.groups[g], number) && profile.infoLengths[g] > most)
            most = profile.infoLengths[g];
    return most;
}

int ExchangeAndCheck(const YdtDriverProfile& profile, CSerialPort& port, const DriverArgs& args,
                     const char* request, int length, char* answer, int* n) {
    const AnswerAsked asked{&profile, InfoLengthAsked(profile, SignalNumber(args.signal))};
    const AnswerRule rule =
        asked.infoLength > 0 ? profile.answerRule.Fitting(FrameAnswersAsked, &asked) : profile.answerRule;
    int rc = Exchange(port, args.port, args.address, request, length, answer,
                      AnswerReadCap(profile), rule, profile.exchange, n);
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

void DecodeField(const YdtDriverProfile& profile, const SignalGroup& group,
                 const CommandEntry& entry, const char* answer, int answerSize, char* value) {
    // Either the profile or the group can turn the bit range on; otherwise the entry's bit numbers
    // are ignored.
    bool bits = profile.useBits || group.bits;
    int firstBit = bits ? entry.nStaBit : 0;
    int lastBit = bits ? entry.nEndBit : 0;
    // A group's fixed type wins over the type in the command table.
    const char* type = group.type != nullptr ? group.type : entry.szType;
    DecodeValue(type, FieldView(answer, answerSize, entry.nIndex), value, VARNEX_VALUE_MAX,
                entry.nLen, firstBit, lastBit);
}

int ProfileSlot(const YdtDriverProfile& profile, int address, int slots) {
    // Every accepted address shares slot 0, and `slots` is not consulted. With the default range 1
    // to 255, address 200 gives 0 and address 0 gives -1.
    if (profile.sharedSlot)
        return (address >= profile.minAddress && address <= profile.maxAddress) ? 0 : -1;
    return SlotOfAddress(address, slots);
}

void ClearValue(char* value) {
    if (value != nullptr) std::memset(value, 0, VARNEX_VALUE_MAX);
}

}  // namespace varnex
