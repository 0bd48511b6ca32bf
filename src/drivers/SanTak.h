// The command-line UPS: each section's "SendCmd" and a CR go out as the
// request, the text line that comes back is kept for the signal's answer
// group. "cmd-1" and "cmd-14" always poll; the other signals of their groups
// ("cmd-2".."cmd-13", "cmd-15".."cmd-19") decode from the group's last answer.
// The set of "cmd-20" only flushes the line. The bus address plays no part in
// reads.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct TextDriverProfile;

class CSanTak : public CDeviceBase {
public:
    using Cache = ResponseCache<2, 1, 256>;

    explicit CSanTak(const InitArgs& args);
    ~CSanTak() override = default;

    int Read(const DriverArgs& args);
    int Set(const DriverArgs& args);

    static const TextDriverProfile& Profile();
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
