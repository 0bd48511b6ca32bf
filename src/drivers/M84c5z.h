// The air-conditioner on "m84c5z.ini": YD/T 1363.3 frames, VER "20", CID1
// "40", every request with INFO "FF", up to 20 units on a line. Three cached
// answers per address: cmd-1 to cmd-13 (decoded with the sections' bit
// ranges; cmd-1 and cmd-3 always poll), cmd-14 to cmd-16 (cmd-14 and cmd-15
// always poll), cmd-17 to cmd-28 (cmd-17 always polls). No set operation.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct YdtDriverProfile;

class CM84c5z : public CDeviceBase {
public:
    using Cache = ResponseCache<3, 20, 256>;

    explicit CM84c5z(const InitArgs& args);
    ~CM84c5z() override = default;

    int Read(const DriverArgs& args);

    static const YdtDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
