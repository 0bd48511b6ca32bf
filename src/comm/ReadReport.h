// What one read did on the line, for a caller below the exports that must
// tell a value just read from one served out of an older answer (the
// collector). The four calls pass no report; a read path fills one only when
// it is given.
#pragma once
#include <cstdint>

namespace varnex {

struct ReadReport {
    bool exchanged = false;    // the read took the port and wrote a request (or listened)
    int exchangeCode = 0;      // that exchange's result: 0 = an answer that passed every check
    bool served = false;       // the value was decoded from a stored answer
    bool answerTimed = false;  // with served: the stored answer came from an exchange, aged below
    uint64_t answerAgeMs = 0;  // with answerTimed: how long ago that exchange was, at the decode
};

// Notes an exchange and its result; nothing without a report.
inline void ReportExchange(ReadReport* report, int code) {
    if (report == nullptr) return;
    report->exchanged = true;
    report->exchangeCode = code;
}

// Notes that the value was decoded from a stored answer; `timed` false when the
// answer never came off the line (a built-in sample, an empty slot).
inline void ReportServed(ReadReport* report, bool timed, uint64_t ageMs) {
    if (report == nullptr) return;
    report->served = true;
    report->answerTimed = timed;
    report->answerAgeMs = timed ? ageMs : 0;
}

}  // namespace varnex
