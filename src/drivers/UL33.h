// A UPS on YD/T 1363.3 frames, VER "17", CID1 "2A", requests with INFO "01".
// Ten answer groups, one cached answer per group for the whole line whatever
// the address (the address only goes into the request); the first signal of
// each group always polls. A refused RTN is handed back as a number.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct YdtDriverProfile;

class CUL33 : public CDeviceBase {
public:
    using Cache = ResponseCache<10, 1, 255>;

    explicit CUL33(const InitArgs& args);
    ~CUL33() override = default;

    int Read(const DriverArgs& args);

    static const YdtDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
