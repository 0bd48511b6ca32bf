// The "secups.ini" type: an instance is created and its port opened, but the
// type has no protocol of its own, so it is never asked for data (reads of it
// return -1, sets 0).
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"

namespace varnex {

// Any thread may call it: it holds nothing a call changes.
class CSecUPS : public CDeviceBase {
public:
    explicit CSecUPS(const InitArgs& args);
    ~CSecUPS() override = default;

private:
    PortGuard m_hSemComm;
};

}  // namespace varnex
