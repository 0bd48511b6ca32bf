// The arguments of Init and of every read and set, as the host passes them.
#pragma once
#include "comm/ReadReport.h"
#include "comm/SetReport.h"
#include "platform/LineSettings.h"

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
    // What the line is, when it is opened by that and not by the port's
    // number: a device path or a line URL (see comm/lines/LineUrl.h). The
    // four calls leave it null; `port` is then only the key the reads find
    // the line by.
    const char* line = nullptr;
};

// The arguments of an Init of `port` with these line settings (the reserved
// ones 0), on `line` when it is given.
inline InitArgs InitArgsFor(const char* hostDir, const char* iniName, int port, const LineSettings& settings,
                            const char* line = nullptr) {
    InitArgs args{hostDir,          iniName,          port, 0, static_cast<int>(settings.baudRate),
                  settings.byteSize, settings.stopBits, settings.parity, 0};
    args.line = line;
    return args;
}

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
