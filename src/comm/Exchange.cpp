#include "comm/Exchange.h"

#include <cstring>

#include "log/Log.h"

namespace varnex {

int Exchange(CSerialPort& port, int portNumber, int address, const char* request,
             int requestLength, char* answer, int cap, const AnswerRule& rule,
             const ExchangeCodes& codes, int* received) {
    *received = 0;
    // Nothing to send (the table gave no usable command): no device can
    // answer, so the answer window is not spent waiting for one.
    if (request == nullptr || requestLength <= 0) return codes.nothingReceived;
    // A line found gone since it was last used (an adapter unplugged and
    // plugged in again) is opened again, once, before the request goes out.
    port.ReopenIfBroken();
    if (TraceEnabled()) TraceBytes("->", portNumber, address, request, requestLength);
    if (port.Write(request, requestLength) != requestLength) return codes.writeIncomplete;
    std::memset(answer, 0, static_cast<size_t>(cap));
    // An adapter that echoes what it sends gives the request back first: it
    // is skipped where the bytes are read, and the answer awaited behind it.
    int n = port.Read(answer, cap, rule.SkippingEcho(request, requestLength));
    if (TraceEnabled()) TraceBytes("<-", portNumber, address, answer, n);
    if (n <= 0) return codes.nothingReceived;
    *received = n;
    return 0;
}

int Listen(CSerialPort& port, int portNumber, int address, char* answer, int cap,
           const AnswerRule& rule, const ExchangeCodes& codes, int* received) {
    *received = 0;
    // A line that went away and came back is heard again without a new Init.
    port.ReopenIfBroken();
    std::memset(answer, 0, static_cast<size_t>(cap));
    int n = port.Read(answer, cap, rule);
    if (TraceEnabled()) TraceBytes("<-", portNumber, address, answer, n);
    if (n <= 0) return codes.nothingReceived;
    *received = n;
    return 0;
}

}  // namespace varnex
