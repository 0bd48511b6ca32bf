// The rows of the device-type table. A new type is one row here and the
// include of its driver.
#include "host/DeviceTypes.h"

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

namespace varnex {
namespace {

constexpr DeviceKind kUps = DeviceKind::kUps;
constexpr DeviceKind kBattery = DeviceKind::kBatteryMonitor;
constexpr DeviceKind kAir = DeviceKind::kAirConditioner;

// The layouts of the drivers that read by no profile.
TypeLayout SdaLayout() {
    TypeLayout layout;
    // Groups returns the table and writes its length through the pointer, so both come from the
    // driver and cannot drift apart.
    layout.groups = CSda_ii::Groups(&layout.groupCount);
    SetSlotAddresses<CSda_ii>(&layout);
    // The answer is complete at a known number of bytes, not at an end byte as in the YD/T default
    // rule.
    layout.answerEnd = AnswerRule::kExactLength;
    return layout;
}

// Puts every signal that has a decoding into group 0 and gives -1 for the rest, so the one answer
// of the unit counts as a single group. A signal newly given a decoding joins the group without a
// change here.
int EmersonGroupOf(int number) { return EmersonDecodingOf(number) != EmersonDecoding::kNone ? 0 : -1; }

// Describes a driver without a group table: the group comes from the function above instead of a
// SignalGroup array, so groups and groupCount keep their defaults. everyReadSends tells the tools
// that a read goes to the line each time instead of being served from a stored answer.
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
    // The one field that differs from the defaults; NoReadLayout shares it, since a type that
    // reads nothing has no exchange to describe either.
    layout.onLine = false;
    return layout;
}

// Opens its port and reads nothing.
TypeLayout NoReadLayout() { return SampleLayout(); }

// The facts of a type without a set.
constexpr TypeDescription Reads(DeviceKind kind, const char* model, const char* family, bool addressSent,
                                const char* groupNote = "") {
    // The values are positional and must follow the field order of TypeDescription: a field added
    // or moved there shifts everything after it. The empty text after groupNote is setSignals,
    // which is what marks a type without a set; setSends is true here all the same and says
    // nothing by itself.
    return TypeDescription{kind, model, family, addressSent, groupNote, "", 0, true, "", "",
                           SetReplyForm::kReturnCode, nullptr, 0};
}
// ... and of one with a set: its set-only signals, the characters of value
// its frame carries, whether it puts anything on the line, the value a
// demonstration sends, what it does, and how the unit replies.
constexpr TypeDescription WithSet(TypeDescription about, const char* signals, int valueLength, bool sends,
                                  const char* value, const char* note,
                                  SetReplyForm reply = SetReplyForm::kReturnCode) {
    // Works on its own copy and touches the set fields only, so kind, model, family and any codes
    // given before survive. That lets the helpers nest: the daikin.ini row runs Reads, then
    // WithSet with signal "9" and 2 characters of value, then WithCodes.
    about.setSignals = signals;
    about.setValueLength = valueLength;
    about.setSends = sends;
    about.setValue = value;
    about.setNote = note;
    about.setReply = reply;
    return about;
}
// ... and of one whose small read results mean what its own answer checks say.
template <int N>
constexpr TypeDescription WithCodes(TypeDescription about, const TypeCode (&codes)[N]) {
    // Only the pointer is kept, so the array must live as long as the table, as the
    // namespace-level arrays below do. N is deduced from the array type: kBattery2000Codes gives
    // 2. A plain pointer would not compile, which keeps codeCount true to the array.
    about.codes = codes;
    about.codeCount = N;
    return about;
}

// Result 2 covers two causes, a wrong CHKSUM and a refused RTN, so the number alone cannot tell
// them apart and the text names both.
constexpr TypeCode kBattery2000Codes[] = {
    {2, "answer checksum (CHKSUM) wrong, or the device reported an error (RTN)"},
    {3, "answer length checksum digit wrong"},
};
// The same number 3 means a wrong length digit for Battery2000.ini and a wrong check byte here,
// which is why codes hang on the row and must not be looked up without the type.
constexpr TypeCode kSk6000Codes[] = {{3, "answer check byte wrong"}};
// Here a wrong checksum and a device error have separate numbers, 8 and 9, unlike the shared 2 of
// Battery2000.ini.
constexpr TypeCode kDaikinCodes[] = {
    {8, "answer checksum (CHKSUM) wrong"},
    {9, "the device reported an error (RTN)"},
};

// Rows in the order Init tries them.
const DeviceType kTypes[] = {
    {"sda_ii.ini", CreateDriver<CSda_ii>, ReadDriver<CSda_ii>, SetDriver<CSda_ii>, CSda_ii::OpenForManager,
     SdaLayout,
     WithSet(Reads(kAir, "Sda_ii", "STX/ETX-framed ASCII commands (L and R read, O and F set)", true),
             "49,50", 0, true, "", "cmd-49 and cmd-50 send the O and F commands", SetReplyForm::kLetterAck),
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
             "40,41,42", 0, true, "", "cmd-40 to cmd-42 send control requests (unit on, unit off, alarm reset)",
             SetReplyForm::kAckAfterAddress),
     kUsualLine},
    {"upsuh11.ini", CreateDriver<CUpsUH11>, ReadDriver<CUpsUH11>, nullptr, nullptr, YdtLayout<CUpsUH11>,
     Reads(kUps, "UpsUH11", "", true), kUsualLine},
    {"daikin.ini", CreateDriver<CDaikin>, ReadDriver<CDaikin>, SetDriver<CDaikin>, nullptr, YdtLayout<CDaikin>,
     WithCodes(WithSet(Reads(kAir, "Daikin", "", true), "9", 2, true, "22", "cmd-9 sends a remote-control frame"),
               kDaikinCodes),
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
     WithCodes(Reads(kUps, "SK6000", "binary: 2-byte command, answer bytes of 7 bits", true), kSk6000Codes),
     kUsualLine},
    {"Battery.ini", CreateDriver<CBatteryAdu>, ReadDriver<CBatteryAdu>, nullptr, nullptr, YdtLayout<CBatteryAdu>,
     Reads(kBattery, "BatteryAdu", "", true), kUsualLine},
    {"Battery2000.ini", CreateDriver<CBatteryAdu2000>, ReadDriver<CBatteryAdu2000>, nullptr, nullptr,
     YdtLayout<CBatteryAdu2000>, WithCodes(Reads(kBattery, "BatteryAdu2000", "command in INFO", true), kBattery2000Codes),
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

// The lookup below loops to kDeviceTypes and the manager sizes its driver array by it. With a
// constant too large the loop would read past the last row; with one too small the last rows would
// never be found. Adding a row therefore means raising the constant, now 23, in the same change.
static_assert(sizeof kTypes / sizeof kTypes[0] == kDeviceTypes,
              "kDeviceTypes is the number of rows of the device-type table");

}  // namespace

const char* DeviceKindText(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::kUps: return "UPS";
        case DeviceKind::kBatteryMonitor: return "battery monitor";
        case DeviceKind::kAirConditioner: return "air-conditioner";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a kind added without a text.
    return "";
}

// The array has no end marker, so a caller must stop at kDeviceTypes. It has static storage: the
// pointer stays valid and is not to be freed.
const DeviceType* DeviceTypes() { return kTypes; }

// The result also indexes the manager's drivers, so callers must test for -1 before using it.
// Names are compared byte by byte: "Battery.ini" gives row 19, while "battery.ini" gives -1. The
// first match wins, so a second row of the same name would never be reached. "batteryadu.ini" and
// "Battery.ini" share a driver class but are rows 15 and 19, hence separate driver objects.
int DeviceTypeIndex(const char* iniName) {
    if (iniName == nullptr) return -1;
    for (int i = 0; i < kDeviceTypes; ++i)
        if (std::strcmp(kTypes[i].name, iniName) == 0) return i;
    return -1;
}

}  // namespace varnex
