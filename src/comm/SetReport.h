// What one set did on the line, for a caller below the exports that must
// tell what the unit answered (the collector): the host's set answers 0
// whatever happened. The four calls pass no report; a set path fills one
// only when it is given.
#pragma once
#include <cstring>

namespace varnex {

struct SetReport {
    static constexpr int kBytes = 64;  // kept of the request and of the reply; the rest is only counted
    bool exchanged = false;            // a request was written
    int exchangeCode = 0;              // that exchange's result: 0 = a reply came
    char sent[kBytes] = {};
    int sentLength = 0;                // bytes written (may exceed kBytes)
    char reply[kBytes] = {};
    int replyLength = 0;               // bytes received (may exceed kBytes)
};

// Notes the request a set wrote, its result and the reply; nothing without a report.
inline void ReportSetExchange(SetReport* report, int code, const char* request, int requestLength,
                              const char* reply, int replyLength) {
    if (report == nullptr) return;
    report->exchanged = true;
    report->exchangeCode = code;
    report->sentLength = requestLength > 0 ? requestLength : 0;
    report->replyLength = replyLength > 0 ? replyLength : 0;
    // Bounded by the caller's own lengths, so that no more is read than it holds.
    for (int i = 0; i < requestLength && i < SetReport::kBytes; ++i) report->sent[i] = request[i];
    for (int i = 0; i < replyLength && i < SetReport::kBytes; ++i) report->reply[i] = reply[i];
}

}  // namespace varnex
