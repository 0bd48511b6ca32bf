// The UPS of the "upsnxr.ini" type: YD/T 1363.3 frames, VER "10", CID1 "2A",
// up to 20 units on a line. Signals cmd-1..cmd-183 fall into seven answer
// groups, each cached per address; one poll signal per group always polls,
// the others poll only while their group's answer of the address is empty.
// The request's form (no INFO, INFO "00" or INFO "0100") follows its CID2.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct YdtDriverProfile;

class CUpsNxr : public CDeviceBase {
public:
    using Cache = ResponseCache<7, 20, 256>;

    explicit CUpsNxr(const InitArgs& args);
    ~CUpsNxr() override = default;

    int Read(const DriverArgs& args);

    static const YdtDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
