/*
 * Sends the frames of set commands and waits out the unit's reply. SendValueCommand settles port,
 * address and signal, builds the frame, and passes it to ExchangeUnderGuard, which holds the port
 * guard for that one exchange. How the exchange went reaches the host through the set report, not
 * through the return value.
 */
#include "drivers/YdtSetCommand.h"

#include "codec/YdtFrame.h"
#include "comm/Exchange.h"
#include "comm/SignalGroups.h"

namespace varnex {

int ExchangeUnderGuard(const YdtDriverProfile& profile, CSerialPort& port, PortGuard& guard,
                       const DriverArgs& args, const char* request, int length, char* reply,
                       int cap, const AnswerRule& rule, int* n) {
    *n = 0;
    GuardHolder hold(guard);
    if (!hold.Taken()) return profile.busyCode;
    char none[1];
    // Without a usable buffer the exchange still gets a valid pointer, with a capacity of 0 so
    // that no reply byte is asked for.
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
    // Tested after port and address, so another signal on a refused address gives -1, not 0.
    if (SignalNumber(args.signal) != setSignal) return 0;

    // The frame carries two characters of the value: a shorter value is not sent.
    char request[kYdtMaxRequest];
    int length = BuildYdtRequest(profile.header, args.address, entry.szSendCmd, args.value, 2,
                                 request, sizeof request);
    if (length == 0) return -1;
    char reply[kYdtMaxAnswer];
    int received = 0;
    const int rc = ExchangeUnderGuard(profile, *port, guard, args, request, length, reply,
                                      AnswerReadCap(profile), profile.answerRule, &received);
    // A busy guard means no frame was written, so there is no exchange to report; a failed
    // exchange is reported, and the result is still 0.
    if (rc != profile.busyCode) ReportSetExchange(args.setReport, rc, request, length, reply, received);
    return 0;
}

}  // namespace varnex
