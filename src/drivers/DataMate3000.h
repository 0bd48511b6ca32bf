// The precision air-conditioner on "dme3000.ini": YD/T 1363.3 frames, VER
// "21", CID1 "60", up to 20 units on a line. Five cached answers per
// address; the answer to "cmd-4" is stored in the first two (and decoded
// from the second), the fifth decodes with the sections' bit ranges. A
// refused command's RTN is handed back as the result. Its set command
// "cmd-44" sends one remote-control frame carrying two characters of
// `value` and reads the unit's reply, which is not examined.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct YdtDriverProfile;

class CDataMate3000 : public CDeviceBase {
public:
    using Cache = ResponseCache<5, 20, 256>;

    explicit CDataMate3000(const InitArgs& args);
    ~CDataMate3000() override = default;

    int Read(const DriverArgs& args);
    // 0, or -1 for no port, an address outside 1 to 20, or a "cmd-44" that
    // cannot be sent (no command code, fewer than two characters of value).
    int Set(const DriverArgs& args);

    static const YdtDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
