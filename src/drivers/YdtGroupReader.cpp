#include "drivers/YdtGroupReader.h"

#include "codec/ValueDecoder.h"
#include "platform/Clock.h"
#include "varnex/varnex.h"

namespace varnex {

uint64_t NowMs() { return CurrentClock().NowMs(); }

int BuildRequestCid2FromCommand(const YdtHeader& header, int address, const CommandEntry& entry,
                                char* out, int cap) {
    return BuildYdtRequest(header, address, entry.szSendCmd, "01", 2, out, cap);
}

int PollYdt(const YdtDriverProfile& profile, CSerialPort& port, PortGuard& guard,
            const DriverArgs& args, const CommandEntry& entry, char* answer, int* n) {
    *n = 0;
    char request[64];
    int length = profile.buildRequest(profile.header, args.address, entry, request, sizeof request);

    GuardHolder hold(guard);
    if (!hold.Taken()) return profile.busyCode;
    int cap = profile.answerCap < kYdtMaxAnswer ? profile.answerCap : kYdtMaxAnswer;
    int rc = Exchange(port, args.port, args.address, request, length, answer, cap,
                      AnswerRule::EndByte('\r'), profile.exchange, n);
    if (rc != 0) return rc;
    return CheckYdtAnswer(answer, *n, profile.checks, profile.rtn);
}

void DecodeField(const YdtDriverProfile& profile, const CommandEntry& entry, const char* answer,
                 int answerSize, char* value) {
    int firstBit = profile.useBits ? entry.nStaBit : 0;
    int lastBit = profile.useBits ? entry.nEndBit : 0;
    DecodeValue(entry.szType, FieldView(answer, answerSize, entry.nIndex), value,
                VARNEX_VALUE_MAX, entry.nLen, firstBit, lastBit);
}

}  // namespace varnex
