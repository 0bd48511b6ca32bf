// Routes the calls of one instance to the driver of its device type.
#pragma once
#include <atomic>

#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "host/DeviceTypes.h"

namespace varnex {

// Any thread may call Read and Set, also at once (the drivers guard their
// ports and caches); Init and UnInit only while no call of the instance runs,
// as the instance table sees to.
class CDeviceManager {
public:
    CDeviceManager() = default;
    virtual ~CDeviceManager();
    CDeviceManager(const CDeviceManager&) = delete;
    CDeviceManager& operator=(const CDeviceManager&) = delete;

    // 1 when the driver exists and its port is open, 0 otherwise.
    int Init(const InitArgs& args);
    // The driver's read result, or -1.
    int Read(const DriverArgs& args);
    // Always 0.
    int Set(const DriverArgs& args);
    // Destroys the driver of iniName.
    void UnInit(const char* hostDir, const char* iniName, int port);

private:
    // Warns when <hostDir>/config/<iniName> is not a table the profile reader
    // reads (missing, or not a regular file); never waits on the path.
    static void WarnOfMissingTable(const char* hostDir, const char* iniName, const char* when);

    CDeviceBase* m_pDrivers[kDeviceTypes] = {};
    std::atomic<bool> m_bFirstReadDone{false};  // the table is looked for at Init and at the first read
};

}  // namespace varnex
