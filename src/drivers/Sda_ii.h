// The air-conditioning unit with the STX/ETX letter protocol, up to 20 units
// on a line. "cmd-1" to "cmd-36" decode from the L answer (25 bytes), "cmd-37"
// to "cmd-42" from the R answer (13 bytes, one per function number); "cmd-1"
// and "cmd-37" to "cmd-42" always poll, the other L signals only while the
// address has no L answer. "cmd-49" and "cmd-50" are the set commands O and F.
// Opening the port and the receive failures are logged.
#pragma once
#include "comm/SignalGroups.h"
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

// The keys of one signal's section.
struct SdaEntry {
    char szSendCmd[16] = {};  // "4C", "52", "4F" or "46"
    int nFunid = 0;           // function number of the R request
    int nIndex = 0;           // field offset in the stored answer
    int nLen = 0;             // field length
    int nStartBit = 0;
    int nEndBit = 0;
};

// Any thread may call Read and Set, also at once: the port guard lets one
// exchange through and refuses the others as busy, and the answer cache has its
// own lock.
class CSda_ii : public CDeviceBase {
public:
    // Group 0 holds the L answers, group 1 the R answers (13 bytes, rest zero).
    using Cache = ResponseCache<2, 20, 25>;
    static constexpr int kStatusGroup = 0;
    static constexpr int kFunctionGroup = 1;

    explicit CSda_ii(const InitArgs& args);
    ~CSda_ii() override = default;

    // The pool's open, with its log lines.
    int OpenPort(int port, int reserved8, int baudRate, int byteSize, int stopBits, int parity,
                 int reserved32, const char* line = nullptr);
    int Read(const DriverArgs& args);
    int Set(const DriverArgs& args);

    // The device manager's open for this type.
    static int OpenForManager(CDeviceBase* driver, const InitArgs& args);
    static void ReadEntry(const DriverArgs& args, SdaEntry* entry);
    // The group table the reads go by; its row count in *count.
    static const SignalGroup* Groups(int* count);

    const Cache& CacheForTesting() const { return m_cache; }
    bool PortBusyForTesting() const { return m_hSemComm.Busy(); }

private:
    // One exchange; on success the answer is stored through the read's hold.
    int Poll(CSerialPort& port, const DriverArgs& args, const SdaEntry& entry, int group, int slot,
             CacheHold<Cache>& cacheHold);
    // The answer group a signal is decoded from, or -1.
    static int DecodedGroup(int number);
    void Decode(int number, int slot, const SdaEntry& entry, char* value) const;

    Cache m_cache;
    PortGuard m_hSemComm;
};

}  // namespace varnex
