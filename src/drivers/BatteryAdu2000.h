// The second battery monitoring unit, on "Battery2000.ini": YD/T 1363.3
// frames, VER "20", CID1 "46", CID2 "41" with the command in INFO, up to 20
// units on a line. Two cached answers per address sharing one time stamp:
// cmd-1 to cmd-46 (cmd-3 always polls) and cmd-47 to cmd-82 (cmd-49 always
// polls; cmd-82 never does). A read that finds no open port logs it.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct YdtDriverProfile;

class CBatteryAdu2000 : public CDeviceBase {
public:
    using Cache = ResponseCache<2, 20, 500>;

    explicit CBatteryAdu2000(const InitArgs& args);
    ~CBatteryAdu2000() override = default;

    int Read(const DriverArgs& args);

    static const YdtDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
