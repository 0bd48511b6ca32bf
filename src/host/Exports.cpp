// The four calls the host uses.
#include "varnex/varnex.h"

#include "host/InstanceTable.h"

using varnex::DriverArgs;
using varnex::InitArgs;

namespace {

// Shared by Read and Set, so that both pass their long argument list on in the same form.
DriverArgs MakeArgs(const char* hostDir, const char* iniName, int port, int address,
                    const char* signal, char* value, int r7, int r8, int r9, int r10, int r11,
                    int r12, int r13, int r14, int r15, int r16, int r17, int r18, int r19) {
    // The thirteen trailing values keep their order: r7 goes in first, r19 last.
    return DriverArgs{hostDir, iniName, port, address, signal, value,
                      {r7, r8, r9, r10, r11, r12, r13, r14, r15, r16, r17, r18, r19}};
}

}  // namespace

extern "C" {

// Returns 1 at once when this port and name are already live, and waits while another call is
// opening or closing them. A missing or overlong name, a full table or a port that does not open
// gives 0.
VARNEX_API int VARNEX_CALL DLL_VarnexInit(const char* hostDir, const char* iniName, int port,
                                          int reserved8, int baudRate, int byteSize, int stopBits,
                                          int parity, int reserved32) {
    return varnex::InitInstance(InitArgs{hostDir, iniName, port, reserved8, baudRate, byteSize,
                                         stopBits, parity, reserved32});
}

// Blocks until the reads and sets in flight on this instance have returned; without such an
// instance it does nothing.
VARNEX_API void VARNEX_CALL DLL_VarnexUnInit(const char* hostDir, const char* iniName, int port) {
    varnex::UnInitInstance(hostDir, iniName, port);
}

// Gives -1 when no live instance has this port and name. While the call runs, the instance cannot
// be closed.
VARNEX_API int VARNEX_CALL DLL_VarnexRead(const char* hostDir, const char* iniName, int port,
                                          int address, const char* signal, char* value, int r7,
                                          int r8, int r9, int r10, int r11, int r12, int r13,
                                          int r14, int r15, int r16, int r17, int r18, int r19) {
    return varnex::ReadInstance(MakeArgs(hostDir, iniName, port, address, signal, value, r7, r8,
                                         r9, r10, r11, r12, r13, r14, r15, r16, r17, r18, r19));
}

// Gives 0 once a live instance is found, even for a type without a set, and -1 otherwise.
VARNEX_API int VARNEX_CALL DLL_VarnexSet(const char* hostDir, const char* iniName, int port,
                                         int address, const char* signal, char* value, int r7,
                                         int r8, int r9, int r10, int r11, int r12, int r13,
                                         int r14, int r15, int r16, int r17, int r18, int r19) {
    return varnex::SetInstance(MakeArgs(hostDir, iniName, port, address, signal, value, r7, r8,
                                        r9, r10, r11, r12, r13, r14, r15, r16, r17, r18, r19));
}

}  // extern "C"
