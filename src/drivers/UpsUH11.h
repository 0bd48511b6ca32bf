// A UPS on YD/T 1363.3 frames, VER "21", CID1 "2A", requests without INFO.
// Six answer groups, one cached answer per group for the whole line whatever
// the address (the address only goes into the request); the first signal of
// each group always polls. Its own series of return codes.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct YdtDriverProfile;

class CUpsUH11 : public CDeviceBase {
public:
    using Cache = ResponseCache<6, 1, 256>;

    // The codes of this type.
    static constexpr int kBusy = 50322;
    static constexpr int kNothingRead = 50323;
    static constexpr int kWriteShort = 50327;
    static constexpr int kChecksumWrong = 60323;
    static constexpr int kRtnRefused = 60324;
    static constexpr int kLengthWrong = 60325;

    explicit CUpsUH11(const InitArgs& args);
    ~CUpsUH11() override = default;

    int Read(const DriverArgs& args);

    static const YdtDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
