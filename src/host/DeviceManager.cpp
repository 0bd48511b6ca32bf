/*
 * Keeps at most one driver per row of the device-type table and finds it by the command-table name
 * of each call. The row index from DeviceTypeIndex serves both the table and m_pDrivers, so the
 * two must stay the same length. Init creates a driver and opens its port, Read and Set forward to
 * it, and UnInit or the destructor deletes it.
 */
#include "host/DeviceManager.h"

#include <cstdio>
#include <cstring>

#include "log/Log.h"
#include "platform/Profile.h"

namespace varnex {
namespace {
constexpr const char* kUnit = ".\\DeviceManager.cpp";
}  // namespace

CDeviceManager::~CDeviceManager() {
    for (CDeviceBase*& driver : m_pDrivers) {
        delete driver;
        driver = nullptr;
    }
}

void CDeviceManager::WarnOfMissingTable(const char* hostDir, const char* iniName, const char* when) {
    if (hostDir == nullptr || iniName == nullptr) return;
    char path[1024];
    const int n = std::snprintf(path, sizeof path, "%s%cconfig%c%s", hostDir, platform::kPathSeparator,
                                platform::kPathSeparator, iniName);
    // snprintf returns the length the whole path needs, so 1024 or more means it was cut; a cut
    // path would name the wrong file in the warning.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return;
    // Looked at, never opened: opening a FIFO would wait for its writer.
    if (platform::ProfileFileExists(path)) return;
    LogFormat(kUnit, __LINE__, kLogWarning,
              "%s of %s: no command table at %s; every read of it fails until the table is there", when, iniName,
              path);
}

int CDeviceManager::Init(const InitArgs& args) {
    int row = DeviceTypeIndex(args.iniName);
    if (row < 0) {
        LogFormat(kUnit, __LINE__, kLogWarning, "Init: \"%s\" is not a device type (names are case-sensitive)",
                  args.iniName);
        return 0;
    }
    WarnOfMissingTable(args.hostDir, args.iniName, "Init");
    // A repeated Init keeps the existing driver and only opens the port again. A failed creation
    // leaves the entry null, so the next Init tries anew.
    if (m_pDrivers[row] == nullptr) m_pDrivers[row] = DeviceTypes()[row].create(args);
    CDeviceBase* driver = m_pDrivers[row];
    if (driver == nullptr) return 0;
    if (DeviceTypes()[row].open != nullptr) return DeviceTypes()[row].open(driver, args);
    return driver->OpenComPort(args.port, args.reserved8, args.baudRate, args.byteSize,
                               args.stopBits, args.parity, args.reserved32, args.line);
}

int CDeviceManager::Read(const DriverArgs& args) {
    // exchange returns the old value, so of several threads reading at once just one looks for the
    // table. The flag is one per manager, not per type.
    if (!m_bFirstReadDone.exchange(true)) WarnOfMissingTable(args.hostDir, args.iniName, "Read");
    int row = DeviceTypeIndex(args.iniName);
    if (row < 0 || DeviceTypes()[row].read == nullptr || m_pDrivers[row] == nullptr) return -1;
    return DeviceTypes()[row].read(m_pDrivers[row], args);
}

int CDeviceManager::Set(const DriverArgs& args) {
    int row = DeviceTypeIndex(args.iniName);
    if (row >= 0 && DeviceTypes()[row].set != nullptr && m_pDrivers[row] != nullptr)
        DeviceTypes()[row].set(m_pDrivers[row], args);  // the host is not told the driver's result
    return 0;
}

void CDeviceManager::UnInit(const char* hostDir, const char* iniName, int port) {
    (void)hostDir;
    (void)port;
    int row = DeviceTypeIndex(iniName);
    if (row < 0 || m_pDrivers[row] == nullptr) return;
    delete m_pDrivers[row];
    // Null makes later reads return -1, lets Init create a new driver, and keeps the destructor
    // from deleting the old one twice.
    m_pDrivers[row] = nullptr;
}

}  // namespace varnex
