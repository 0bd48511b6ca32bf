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

const char* const kUps = "UPS";
const char* const kBattery = "battery monitor";
const char* const kAir = "air-conditioner";

// The layouts of the drivers that read by no profile.
TypeLayout SdaLayout() {
    TypeLayout layout;
    layout.groups = CSda_ii::Groups(&layout.groupCount);
    SetSlotAddresses<CSda_ii>(&layout);
    layout.answerEnd = AnswerRule::kExactLength;
    return layout;
}

int EmersonGroupOf(int number) { return EmersonDecodingOf(number) != EmersonDecoding::kNone ? 0 : -1; }

TypeLayout EmersonLayout() {
    TypeLayout layout;
    layout.groupOfSignal = EmersonGroupOf;
    layout.everyReadSends = true;
    SetSlotAddresses<CEmerson_CM>(&layout);
    layout.answerEnd = AnswerRule::kExactLength;
    return layout;
}

// Answers from samples of its own; the line is never used.
TypeLayout SampleLayout() {
    TypeLayout layout;
    layout.onLine = false;
    return layout;
}

// Opens its port and reads nothing.
TypeLayout NoReadLayout() { return SampleLayout(); }

// The facts of a type without a set.
constexpr TypeAbout Reads(const char* kind, const char* model, const char* family, bool addressSent,
                          const char* groupNote = "") {
    return TypeAbout{kind, model, family, addressSent, groupNote, "", 0, true, "", ""};
}
// ... and of one with a set: its set-only signals, the characters of value
// its frame carries, whether it puts anything on the line, the value a
// demonstration sends, and what it does.
constexpr TypeAbout WithSet(TypeAbout about, const char* signals, int valueLength, bool sends,
                            const char* value, const char* note) {
    about.setSignals = signals;
    about.setValueLength = valueLength;
    about.setSends = sends;
    about.setValue = value;
    about.setNote = note;
    return about;
}

// Rows in the order Init tries them.
const DeviceType kTypes[] = {
    {"sda_ii.ini", CreateDriver<CSda_ii>, ReadDriver<CSda_ii>, SetDriver<CSda_ii>, CSda_ii::OpenForManager,
     SdaLayout,
     WithSet(Reads(kAir, "Sda_ii", "STX/ETX-framed ASCII commands (L and R read, O and F set)", true),
             "49,50", 0, true, "", "cmd-49 and cmd-50 send the O and F commands"),
     kUsualLine},
    {"Paradigmups.ini", CreateDriver<CParadigmNxV260>, ReadDriver<CParadigmNxV260>, nullptr, nullptr,
     YdtLayout<CParadigmNxV260>, Reads(kUps, "ParadigmNxV260", "", true), kUsualLine},
    {"hipulse_u.ini", CreateDriver<CUpsHipulse>, ReadDriver<CUpsHipulse>, nullptr, nullptr,
     YdtLayout<CUpsHipulse>, Reads(kUps, "UpsHipulse", "", true), kUsualLine},
    {"upsuh31.ini", CreateDriver<CUpsUH31>, ReadDriver<CUpsUH31>, nullptr, nullptr, YdtLayout<CUpsUH31>,
     Reads(kUps, "UpsUH31", "", true), kUsualLine},
    {"kehua.ini", CreateDriver<CUpsKeHua>, ReadDriver<CUpsKeHua>, nullptr, nullptr, TextLayout<CUpsKeHua>,
     Reads(kUps, "UpsKeHua", "text command ended by CR, text-line answer", false), kUsualLine},
    {"dme3000.ini", CreateDriver<CDataMate3000>, ReadDriver<CDataMate3000>, SetDriver<CDataMate3000>, nullptr,
     YdtLayout<CDataMate3000>,
     WithSet(Reads(kAir, "DataMate3000", "", true), "44", 2, true, "22",
             "cmd-44 sends its command with two characters of data"),
     kUsualLine},
    {"upslink.ini", CreateDriver<CUpsLink>, ReadDriver<CUpsLink>, nullptr, nullptr, SampleLayout,
     Reads(kUps, "UpsLink", "none on the line: answers from built-in samples", false,
           "26 built-in answer slots; no exchange on the line"),
     kUsualLine},
    {"ul33.ini", CreateDriver<CUL33>, ReadDriver<CUL33>, nullptr, nullptr, YdtLayout<CUL33>,
     Reads(kUps, "UL33", "", true), kUsualLine},
    {"emerson_cm.ini", CreateDriver<CEmerson_CM>, ReadDriver<CEmerson_CM>, SetDriver<CEmerson_CM>, nullptr,
     EmersonLayout,
     WithSet(Reads(kAir, "Emerson_CM", "binary: 5-byte request, 29-byte answer with sum byte", true),
             "40,41,42", 0, true, "", "cmd-40 to cmd-42 send control requests (unit on, unit off, alarm reset)"),
     kUsualLine},
    {"upsuh11.ini", CreateDriver<CUpsUH11>, ReadDriver<CUpsUH11>, nullptr, nullptr, YdtLayout<CUpsUH11>,
     Reads(kUps, "UpsUH11", "", true), kUsualLine},
    {"daikin.ini", CreateDriver<CDaikin>, ReadDriver<CDaikin>, SetDriver<CDaikin>, nullptr, YdtLayout<CDaikin>,
     WithSet(Reads(kAir, "Daikin", "", true), "9", 2, true, "22", "cmd-9 sends a remote-control frame"),
     kUsualLine},
    {"scantak_3c.ini", CreateDriver<CSanTak>, ReadDriver<CSanTak>, SetDriver<CSanTak>, nullptr, TextLayout<CSanTak>,
     WithSet(Reads(kUps, "SanTak", "text command line ended by CR, text answer", false), "20", 0, false, "",
             "cmd-20 flushes the line, sends nothing"),
     kUsualLine},
    {"delta.ini", CreateDriver<CUpsDelta>, ReadDriver<CUpsDelta>, nullptr, nullptr, TextLayout<CUpsDelta>,
     Reads(kUps, "UpsDelta", "text: \"~00P003\" and a command, \";\"-separated answer", false),
     kUsualLine},
    {"m84c5z.ini", CreateDriver<CM84c5z>, ReadDriver<CM84c5z>, nullptr, nullptr, YdtLayout<CM84c5z>,
     Reads(kAir, "M84c5z", "", true), kUsualLine},
    {"upsnxr.ini", CreateDriver<CUpsNxr>, ReadDriver<CUpsNxr>, nullptr, nullptr, YdtLayout<CUpsNxr>,
     Reads(kUps, "UpsNxr", "", true), kUsualLine},
    {"batteryadu.ini", CreateDriver<CBatteryAdu>, ReadDriver<CBatteryAdu>, nullptr, nullptr,
     YdtLayout<CBatteryAdu>, Reads(kBattery, "BatteryAdu", "", true), kUsualLine},
    {"upsmonitorlan.ini", CreateDriver<CUpsMonitorLan>, ReadDriver<CUpsMonitorLan>, nullptr, nullptr,
     TextLayout<CUpsMonitorLan>,
     Reads(kUps, "UpsMonitorLan", "text command line ended by CR, text answer", false),
     kUsualLine},
    {"secups.ini", CreateDriver<CSecUPS>, nullptr, nullptr, nullptr, NoReadLayout,
     Reads(kUps, "SecUPS", "none: the port is opened, nothing is read", false, "no read operation"),
     kUsualLine},
    {"sk6000.ini", CreateDriver<CSK6000>, ReadDriver<CSK6000>, nullptr, nullptr, TextLayout<CSK6000>,
     Reads(kUps, "SK6000", "binary: 2-byte command, answer bytes of 7 bits", true), kUsualLine},
    {"Battery.ini", CreateDriver<CBatteryAdu>, ReadDriver<CBatteryAdu>, nullptr, nullptr, YdtLayout<CBatteryAdu>,
     Reads(kBattery, "BatteryAdu", "", true), kUsualLine},
    {"Battery2000.ini", CreateDriver<CBatteryAdu2000>, ReadDriver<CBatteryAdu2000>, nullptr, nullptr,
     YdtLayout<CBatteryAdu2000>, Reads(kBattery, "BatteryAdu2000", "command in INFO", true),
     kUsualLine},
    {"santak_shiwei.ini", CreateDriver<CSanTak_ShiWei>, ReadDriver<CSanTak_ShiWei>, nullptr, nullptr,
     TextLayout<CSanTak_ShiWei>,
     Reads(kUps, "SanTak_ShiWei", "text: six-byte addressed command, text answer", true),
     kUsualLine},
    {"santak_q4.ini", CreateDriver<CSanTak_QiXiangJu>, ReadDriver<CSanTak_QiXiangJu>, nullptr, nullptr,
     TextLayout<CSanTak_QiXiangJu>,
     Reads(kUps, "SanTak_QiXiangJu", "text: listens, takes what the unit sends", false),
     kUsualLine},
};

static_assert(sizeof kTypes / sizeof kTypes[0] == kDeviceTypes,
              "kDeviceTypes is the number of rows of the device-type table");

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
    if (m_pDrivers[row] == nullptr) m_pDrivers[row] = kTypes[row].create(args);
    CDeviceBase* driver = m_pDrivers[row];
    if (driver == nullptr) return 0;
    if (kTypes[row].open != nullptr) return kTypes[row].open(driver, args);
    return driver->OpenComPort(args.port, args.reserved8, args.baudRate, args.byteSize,
                               args.stopBits, args.parity, args.reserved32, args.line);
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
