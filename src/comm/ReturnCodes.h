// Results of reads and sets. 0 is success; each driver names the codes it uses.
#pragma once

namespace varnex {

enum ReturnCode : int {
    kOk = 0,
    kNoInstance = -1,  // no instance, no read operation, no open port, refused address, stale answer
    kPortBusy = 50202,
    kNothingReceived = 50203,
    kFieldAbsent = 50204,  // the answer holds no such field (a text answer shorter than the table's field)
    kSumBadAlt = 50205,
    kWriteIncomplete = 50206,
    kWriteIncomplete7 = 50207,
    kLengthBadAlt = 50208,
    kWriteIncomplete9 = 50209,
    kChecksumBad = 60203,
    kRtnError = 60204,
    kLengthBad = 60205,
};

// A short English meaning of a code, for people (the CLI, logs).
const char* ReturnCodeText(int code);

}  // namespace varnex
