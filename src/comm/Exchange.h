// One request and its answer on a driver's port, with the trace of both.
// The caller holds the port guard for the whole exchange.
#pragma once
#include "comm/AnswerRule.h"
#include "comm/ReturnCodes.h"
#include "comm/SerialPort.h"

namespace varnex {

struct ExchangeCodes {
    int writeIncomplete = kWriteIncomplete;  // fewer bytes written than the request holds
    int nothingReceived = kNothingReceived;  // the read returned no bytes
};

// Writes the request and reads the answer into `answer` (zeroed first, `cap`
// bytes). 0 with *received > 0, or one of `codes`; an empty request is
// "nothing received" at once.
int Exchange(CSerialPort& port, int portNumber, int address, const char* request,
             int requestLength, char* answer, int cap, const AnswerRule& rule,
             const ExchangeCodes& codes, int* received);

// Takes what the device sends by itself (nothing is written) into `answer`
// (zeroed first, `cap` bytes), reopening a line found gone first as an
// exchange does. 0 with *received > 0, or "nothing received".
int Listen(CSerialPort& port, int portNumber, int address, char* answer, int cap,
           const AnswerRule& rule, const ExchangeCodes& codes, int* received);

}  // namespace varnex
