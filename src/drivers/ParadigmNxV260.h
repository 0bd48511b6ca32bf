// A UPS on YD/T 1363.3 frames, VER "26", CID1 "2A", up to 20 units on a line.
// 142 signals in six answer groups, one answer per group and address; the
// first signal of each group always polls. Answers serve for 60 s after the
// address's last good poll; the RTN is handed back as a number; every
// protocol failure is logged.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct YdtDriverProfile;

class CParadigmNxV260 : public CDeviceBase {
public:
    using Cache = ResponseCache<6, 20, 255>;

    explicit CParadigmNxV260(const InitArgs& args);
    ~CParadigmNxV260() override = default;

    int Read(const DriverArgs& args);

    static const YdtDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    Cache m_cache;
    PortGuard m_hSemComm;
};

}  // namespace varnex
