// The class shape of every driver read by the text-line reader: the port
// guard, the answer cache and the read of one signal by the driver's profile.
// A driver derives from CTextLineDriver<itself, its cache>, passes its guard
// report texts to the constructor, supplies `static TextDriverProfile MakeProfile()`
// and reads a signal with its own table reader and request through
// ReadSignal.
#pragma once
#include "codec/CommandTable.h"
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"
#include "drivers/TextLineReader.h"

namespace varnex {

// Any thread may call the reads of a driver made on it, also at once: the port
// guard lets one exchange through and refuses the others as busy, and the
// answer cache has its own lock. It is made and destroyed while no call runs.
template <class Driver, class CacheType>
class CTextLineDriver : public CDeviceBase {
public:
    using Cache = CacheType;

    // The profile the reads go by, built once by the driver's MakeProfile.
    static const TextDriverProfile& Profile() {
        static const TextDriverProfile profile = Driver::MakeProfile();
        return profile;
    }

    const Cache& CacheForTesting() const { return m_cache; }

protected:
    explicit CTextLineDriver(const GuardReportTexts& guardTexts) : m_hSemComm(guardTexts) {}
    ~CTextLineDriver() override = default;

    // The read of the signal of `entry`, polling with `request`.
    int ReadSignal(const DriverArgs& args, const TextRequest& request, const CommandEntry& entry) {
        return ReadTextSignal(Profile(), *this, m_hSemComm, m_cache, args, request, entry);
    }

    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
