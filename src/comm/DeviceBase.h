// The base of every driver: its pool of open ports.
#pragma once
#include "comm/SerialPort.h"

namespace varnex {

struct PortEntry {
    int nPort;               // the number given at Init, in full
    CSerialPort* pPort;      // owned
    PortEntry* pNext;
};

// Its pool is filled by Init and emptied at destruction, while no read or
// set of the instance runs (the instance table sees to it); reads and sets
// on any thread only find ports in it.
class CDeviceBase {
public:
    CDeviceBase() = default;
    virtual ~CDeviceBase();
    CDeviceBase(const CDeviceBase&) = delete;
    CDeviceBase& operator=(const CDeviceBase&) = delete;

    // 1 when a port with this number is in the pool afterwards, 0 otherwise.
    // A non-empty `line` (a device path or a line URL) is what the port opens;
    // `port` is then only the key the reads find it by (any int).
    int OpenComPort(int port, int reserved8, int baudRate, int byteSize, int stopBits, int parity,
                    int reserved32, const char* line = nullptr);
    // The port of the first entry numbered `port`, or null.
    CSerialPort* FindPort(int port) const;
    // Closes every port, in list order; 1.
    int CloseAllPorts();
    // Appends a port the pool then owns; false (and the port deleted) when out of memory.
    bool AddPort(int port, CSerialPort* serialPort);

private:
    PortEntry* m_pFirst = nullptr;
    PortEntry* m_pLast = nullptr;
};

}  // namespace varnex
