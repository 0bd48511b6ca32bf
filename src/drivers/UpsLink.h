// The "upslink.ini" type: it has the shape of a cached polling driver (26
// answer slots, signals decoded from them with the typed value decoders), but
// it never talks to the unit. Its port must be open; every read is answered
// from five built-in sample answers in slots 1 to 5, and slots 6 to 26 stay
// empty. There is no freshness rule and the bus address plays no part.
#pragma once
#include <mutex>

#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"

namespace varnex {

// Any thread may call Read, also at once: it makes no exchange and decodes
// under its own lock.
class CUpsLink : public CDeviceBase {
public:
    static constexpr int kSlots = 26;
    static constexpr int kSlotSize = 80;

    explicit CUpsLink(const InitArgs& args);
    ~CUpsLink() override = default;

    int Read(const DriverArgs& args);

    // The slot (1 to 26) of a signal, or 0.
    static int SlotOfSignal(const char* signal);
    const char* SlotForTesting(int slot) const { return m_szAnswer[slot - 1]; }

private:
    void FillSampleAnswers();

    PortGuard m_hSemComm;  // never taken: no exchange ever runs
    std::mutex m_csDecode;
    char m_szAnswer[kSlots][kSlotSize];
};

}  // namespace varnex
