// Routes the calls of one instance to the driver of its device type.
#pragma once
#include <atomic>

#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "host/TypeFacts.h"

namespace varnex {

// One row of the device-type table: a command-table name, its driver, and
// what the tools tell of the type (the layout from the driver's profile, the
// rest written out in the row). Everything that lists types goes by this table.
struct DeviceType {
    const char* name;
    CDeviceBase* (*create)(const InitArgs& args);            // nullptr when out of memory
    int (*read)(CDeviceBase* driver, const DriverArgs& args);  // nullptr: no read operation
    int (*set)(CDeviceBase* driver, const DriverArgs& args);   // nullptr: no set operation
    // Opens the port; nullptr uses the pool's OpenComPort.
    int (*open)(CDeviceBase* driver, const InitArgs& args);
    TypeLayout (*layout)();
    TypeAbout about;
    UsualLine line;
};

constexpr int kDeviceTypes = 23;

// The rows in table order.
const DeviceType* DeviceTypes();
// The row of an exact, case-sensitive name, or -1.
int DeviceTypeIndex(const char* iniName);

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
