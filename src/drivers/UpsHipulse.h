// A UPS on YD/T 1363.3 frames, VER "11", CID1 "2A", up to 20 units on a line.
// The six-group design of the "Paradigmups.ini" type with 134 signals, the
// decoder named by the command table, answers that never go stale, its own
// check order and codes, and no log.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct YdtDriverProfile;

class CUpsHipulse : public CDeviceBase {
public:
    using Cache = ResponseCache<6, 20, 256>;

    explicit CUpsHipulse(const InitArgs& args);
    ~CUpsHipulse() override = default;

    int Read(const DriverArgs& args);

    static const YdtDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
