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
    const int sent = report->sentLength < SetReport::kBytes ? report->sentLength : SetReport::kBytes;
    const int got = report->replyLength < SetReport::kBytes ? report->replyLength : SetReport::kBytes;
    if (sent > 0) std::memcpy(report->sent, request, static_cast<size_t>(sent));
    if (got > 0) std::memcpy(report->reply, reply, static_cast<size_t>(got));
}

}  // namespace varnex
