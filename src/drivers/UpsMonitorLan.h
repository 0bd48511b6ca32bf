// A UPS behind a monitoring adapter that answers short command lines with a
// text line: each section's "SendCmd" and a CR go out, the answer is kept for
// the signal's answer group (group 1 "cmd-1".."cmd-13", polled by "cmd-1"
// and "cmd-7"; group 2 "cmd-14".."cmd-18", polled by "cmd-14"). The bus
// address plays no part.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct TextDriverProfile;

class CUpsMonitorLan : public CDeviceBase {
public:
    using Cache = ResponseCache<2, 1, 256>;

    explicit CUpsMonitorLan(const InitArgs& args);
    ~CUpsMonitorLan() override = default;

    int Read(const DriverArgs& args);

    static const TextDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
