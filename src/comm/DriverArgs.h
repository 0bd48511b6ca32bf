// The arguments of Init and of every read and set, as the host passes them.
#pragma once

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
};

}  // namespace varnex
