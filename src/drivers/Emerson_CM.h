// The air-conditioning unit on the binary bus with five-byte data and
// control requests, up to 20 units on a line. Every read sends the request
// of its section: a data request ("SendCmd" 5) is answered with 29 bytes and
// their sum, a control request with a reply whose second byte is ACK. The
// last data answer of each address is held for the signals that decode one
// of its bytes; a set is the same exchange as a read.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

// The keys of one signal's section.
struct EmersonEntry {
    int nSendCmd = 0;    // 5: data request; any other value: control request
    int nFunction = 0;   // request byte 3
    int nLBCount = 0;    // request byte 2
    int nIndex = 0;      // offset of the field in the held answer
    int nLen = 0;        // bytes copied from there into the value
    int nStartBit = 0;
    int nEndBit = 0;
};

// What a signal makes of the first byte of its field.
enum class EmersonDecoding { kNone, kTemperatureSetting, kHumiditySetting, kBits, kHexPair };
EmersonDecoding EmersonDecodingOf(int signalNumber);

// Any thread may call Read and Set, also at once: the port guard lets one
// exchange through and refuses the others as busy, and the answer cache has its
// own lock.
class CEmerson_CM : public CDeviceBase {
public:
    using Cache = ResponseCache<1, 20, 80>;

    explicit CEmerson_CM(const InitArgs& args);
    ~CEmerson_CM() override = default;

    int Read(const DriverArgs& args);
    // 0, or -1 when there is no open port or no slot for the address; the
    // exchange's own result is not reported.
    int Set(const DriverArgs& args);

    static void ReadEntry(const DriverArgs& args, EmersonEntry* entry);

    const Cache& CacheForTesting() const { return m_cache; }
    bool PortBusyForTesting() const { return m_hSemComm.Busy(); }

private:
    // The data or control exchange of a section under the guard; 0 or its
    // code. A good data answer is stored and stamped through the read's hold.
    int Exchange(CSerialPort& port, const DriverArgs& args, const EmersonEntry& entry, int slot,
                 CacheHold<Cache>& cacheHold);
    void Decode(EmersonDecoding decoding, int slot, const EmersonEntry& entry, char* value) const;

    Cache m_cache;
    PortGuard m_hSemComm;
};

}  // namespace varnex
