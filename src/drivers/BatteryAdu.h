// The battery monitoring unit: YD/T 1363.3 frames, VER "20", CID1 "46", up to
// 20 units on a line. One cached answer per address; "cmd-3", "cmd-59" and
// "cmd-61" always poll, every other signal decodes from the cached answer.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct YdtDriverProfile;

class CBatteryAdu : public CDeviceBase {
public:
    using Cache = ResponseCache<1, 20, 500>;

    explicit CBatteryAdu(const InitArgs& args);
    ~CBatteryAdu() override = default;

    int Read(const DriverArgs& args);

    static const YdtDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
