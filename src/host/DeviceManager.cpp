#include "host/DeviceManager.h"

#include <cstdio>
#include <cstring>

#include "drivers/BatteryAdu.h"
#include "drivers/UL33.h"
#include "drivers/UpsUH11.h"
#include "drivers/UpsUH31.h"
#include "drivers/ParadigmNxV260.h"
#include "drivers/UpsHipulse.h"
#include "drivers/UpsNxr.h"
#include "drivers/Daikin.h"
#include "drivers/DataMate3000.h"
#include "drivers/M84c5z.h"
#include "drivers/BatteryAdu2000.h"
#include "drivers/SK6000.h"
#include "drivers/SanTak.h"
#include "drivers/SanTak_QiXiangJu.h"
#include "drivers/SanTak_ShiWei.h"
#include "drivers/SecUPS.h"
#include "drivers/UpsDelta.h"
#include "drivers/UpsKeHua.h"
#include "drivers/UpsLink.h"
#include "drivers/UpsMonitorLan.h"
#include "drivers/Emerson_CM.h"
#include "drivers/Sda_ii.h"
#include "host/DriverRow.h"
#include "log/Log.h"
#include "platform/Profile.h"

namespace varnex {
namespace {
constexpr const char* kUnit = ".\\DeviceManager.cpp";
}  // namespace
namespace {

// Rows in the order Init tries them. A name whose driver is not built yet has
// no create function and behaves as an unrecognised name.
const DeviceType kTypes[kDeviceTypes] = {
    {"sda_ii.ini", CreateDriver<CSda_ii>, ReadDriver<CSda_ii>, SetDriver<CSda_ii>, CSda_ii::OpenForManager},
    {"Paradigmups.ini", CreateDriver<CParadigmNxV260>, ReadDriver<CParadigmNxV260>, nullptr, nullptr},
    {"hipulse_u.ini", CreateDriver<CUpsHipulse>, ReadDriver<CUpsHipulse>, nullptr, nullptr},
    {"upsuh31.ini", CreateDriver<CUpsUH31>, ReadDriver<CUpsUH31>, nullptr, nullptr},
    {"kehua.ini", CreateDriver<CUpsKeHua>, ReadDriver<CUpsKeHua>, nullptr, nullptr},
    {"dme3000.ini", CreateDriver<CDataMate3000>, ReadDriver<CDataMate3000>, SetDriver<CDataMate3000>, nullptr},
    {"upslink.ini", CreateDriver<CUpsLink>, ReadDriver<CUpsLink>, nullptr, nullptr},
    {"ul33.ini", CreateDriver<CUL33>, ReadDriver<CUL33>, nullptr, nullptr},
    {"emerson_cm.ini", CreateDriver<CEmerson_CM>, ReadDriver<CEmerson_CM>, SetDriver<CEmerson_CM>, nullptr},
    {"upsuh11.ini", CreateDriver<CUpsUH11>, ReadDriver<CUpsUH11>, nullptr, nullptr},
    {"daikin.ini", CreateDriver<CDaikin>, ReadDriver<CDaikin>, SetDriver<CDaikin>, nullptr},
    {"scantak_3c.ini", CreateDriver<CSanTak>, ReadDriver<CSanTak>, SetDriver<CSanTak>, nullptr},
    {"delta.ini", CreateDriver<CUpsDelta>, ReadDriver<CUpsDelta>, nullptr, nullptr},
    {"m84c5z.ini", CreateDriver<CM84c5z>, ReadDriver<CM84c5z>, nullptr, nullptr},
    {"upsnxr.ini", CreateDriver<CUpsNxr>, ReadDriver<CUpsNxr>, nullptr, nullptr},
    {"batteryadu.ini", CreateDriver<CBatteryAdu>, ReadDriver<CBatteryAdu>, nullptr, nullptr},
    {"upsmonitorlan.ini", CreateDriver<CUpsMonitorLan>, ReadDriver<CUpsMonitorLan>, nullptr, nullptr},
    {"secups.ini", CreateDriver<CSecUPS>, nullptr, nullptr, nullptr},
    {"sk6000.ini", CreateDriver<CSK6000>, ReadDriver<CSK6000>, nullptr, nullptr},
    {"Battery.ini", CreateDriver<CBatteryAdu>, ReadDriver<CBatteryAdu>, nullptr, nullptr},
    {"Battery2000.ini", CreateDriver<CBatteryAdu2000>, ReadDriver<CBatteryAdu2000>, nullptr, nullptr},
    {"santak_shiwei.ini", CreateDriver<CSanTak_ShiWei>, ReadDriver<CSanTak_ShiWei>, nullptr, nullptr},
    {"santak_q4.ini", CreateDriver<CSanTak_QiXiangJu>, ReadDriver<CSanTak_QiXiangJu>, nullptr, nullptr},
};

}  // namespace

const DeviceType* DeviceTypes() { return kTypes; }

int DeviceTypeIndex(const char* iniName) {
    if (iniName == nullptr) return -1;
    for (int i = 0; i < kDeviceTypes; ++i)
        if (std::strcmp(kTypes[i].name, iniName) == 0) return i;
    return -1;
}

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
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return;
    if (std::FILE* table = std::fopen(path, "rb")) {
        std::fclose(table);
        return;
    }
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
    if (kTypes[row].create == nullptr) {
        LogFormat(kUnit, __LINE__, kLogWarning, "Init: %s has no driver in this build", args.iniName);
        return 0;
    }
    WarnOfMissingTable(args.hostDir, args.iniName, "Init");
    if (m_pDrivers[row] == nullptr) m_pDrivers[row] = kTypes[row].create(args);
    CDeviceBase* driver = m_pDrivers[row];
    if (driver == nullptr) return 0;
    if (kTypes[row].open != nullptr) return kTypes[row].open(driver, args);
    return driver->OpenComPort(args.port, args.reserved8, args.baudRate, args.byteSize,
                               args.stopBits, args.parity, args.reserved32);
}

int CDeviceManager::Read(const DriverArgs& args) {
    if (!m_bFirstReadDone.exchange(true)) WarnOfMissingTable(args.hostDir, args.iniName, "Read");
    int row = DeviceTypeIndex(args.iniName);
    if (row < 0 || kTypes[row].read == nullptr || m_pDrivers[row] == nullptr) return -1;
    return kTypes[row].read(m_pDrivers[row], args);
}

int CDeviceManager::Set(const DriverArgs& args) {
    int row = DeviceTypeIndex(args.iniName);
    if (row >= 0 && kTypes[row].set != nullptr && m_pDrivers[row] != nullptr)
        kTypes[row].set(m_pDrivers[row], args);  // the host is not told the driver's result
    return 0;
}

void CDeviceManager::UnInit(const char* hostDir, const char* iniName, int port) {
    (void)hostDir;
    (void)port;
    int row = DeviceTypeIndex(iniName);
    if (row < 0 || m_pDrivers[row] == nullptr) return;
    delete m_pDrivers[row];
    m_pDrivers[row] = nullptr;
}

}  // namespace varnex
