#include "drivers/BatteryAdu2000.h"

#include "drivers/YdtGroupReader.h"
#include "log/Log.h"

namespace varnex {
namespace {

const char kUnit[] = ".\\BatteryAdu2000.cpp";
const GuardReportTexts kGuardTexts = {kUnit, 28, "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 44,
                              "CloseHandle(m_hSemComm)"};

// Answer-check results of this unit.
constexpr int kLengthWrong = 3;
constexpr int kAnswerRefused = 2;  // CHKSUM wrong, or RTN 01 to 06

// Group A and group B; cmd-82 is stored and decoded but never polls.
const SignalGroup kGroups[] = {
    {1, 46, 46, {3, 0}},
    {47, 82, 81, {49, 0}},
};

// The INFO characters of each group's answer, to the end of the last field
// it decodes.
const int kInfoLengths[] = {372, 116};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");

const char* const kRefusedRtn[] = {"01", "02", "03", "04", "05", "06", nullptr};

void LogFailure(YdtFailure what, int) {
    if (what == YdtFailure::kNoPort) LogLine(kUnit, 90, "未找到串口句柄");  // serial port handle not found
}

}  // namespace

YdtDriverProfile CBatteryAdu2000::MakeProfile() {
    YdtDriverProfile p;
    p.header.ver = "20";
    p.header.cid1 = "46";
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 2;
    p.request.cid2 = "41";
    p.request.info = nullptr;  // the first two characters of "SendCmd"
    p.answerCap = 518;
    p.checks.length = kLengthWrong;
    p.checks.checksum = kAnswerRefused;
    p.checks.rtn = kAnswerRefused;
    p.rtn.refused = kRefusedRtn;
    p.onFailure = LogFailure;
    return p;
}

CBatteryAdu2000::CBatteryAdu2000(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

}  // namespace varnex
