// A UPS of the same dialect as CUpsUH11 (VER "21", CID1 "2A", requests
// without INFO, one cached answer per group for the whole line): seven answer
// groups over a numbering with a gap ("cmd-60" to "cmd-72" belong to none)
// and the common return codes.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct YdtDriverProfile;

class CUpsUH31 : public CDeviceBase {
public:
    using Cache = ResponseCache<7, 1, 256>;

    explicit CUpsUH31(const InitArgs& args);
    ~CUpsUH31() override = default;

    int Read(const DriverArgs& args);

    static const YdtDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
