// The arguments of Init and of every read and set, as the host passes them.
#pragma once
#include "comm/ReadReport.h"
#include "comm/SetReport.h"

namespace varnex {

struct InitArgs {
    const char* hostDir;
    const char* iniName;
    int port;
    int reserved8;
    int baudRate;
    int byteSize;
    int stopBits;
    int parity;
    int reserved32;
};

struct DriverArgs {
    const char* hostDir;
    const char* iniName;
    int port;
    int address;
    const char* signal;
    char* value;
    int reserved[13];  // carried unchanged; no driver reads them
    // Filled by a read when given (never by the four calls): whether it made
    // an exchange and how old the answer it decoded is.
    ReadReport* report = nullptr;
    // Filled by a set when given (never by the four calls): the request it
    // wrote and the unit's reply.
    SetReport* setReport = nullptr;
};

}  // namespace varnex
