#include "drivers/ParadigmNxV260.h"

#include "drivers/YdtGroupReader.h"
#include "log/Log.h"

namespace varnex {
namespace {

constexpr const char* kUnit = ".\\ParadigmNxV260.cpp";

const GuardReportTexts kGuardTexts = {
    kUnit,
    __LINE__, "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0 )",
    __LINE__, "CloseHandle( m_hSemComm )",
};

// Analog groups decode as FLOAT, status and alarms as BYTE, whatever the table says.
const SignalGroup kGroups[] = {
    {1, 13, 13, {1, 0}, 0, 0, false, "FLOAT"},
    {14, 28, 28, {14, 0}, 0, 0, false, "FLOAT"},
    {29, 43, 43, {29, 0}, 0, 0, false, "FLOAT"},
    {44, 61, 61, {44, 0}, 0, 0, false, "FLOAT"},
    {62, 73, 73, {62, 0}, 0, 0, false, "BYTE"},
    {74, 142, 142, {74, 0}, 0, 0, false, "BYTE"},
};

// The INFO characters of each group's answer, to the end of the last field
// it decodes.
const int kInfoLengths[] = {106, 122, 122, 146, 26, 140};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");

// RTN 1-6 and 16 come back as themselves, any other non-zero number as 65535.
const int kRtnNumbers[] = {1, 2, 3, 4, 5, 6, 16, 0};

// Every failure but a missing port is logged, each text from its own line.
void LogFailure(YdtFailure what, int /*code*/) {
    switch (what) {
        case YdtFailure::kBusy: LogLine(kUnit, __LINE__, "事件m_hSenCom无信号"); break;
        case YdtFailure::kWriteIncomplete: LogLine(kUnit, __LINE__, "Write写错误"); break;
        case YdtFailure::kNothingReceived: LogLine(kUnit, __LINE__, "串口没有读到数据"); break;
        case YdtFailure::kLength: LogLine(kUnit, __LINE__, "长度校验出错"); break;
        case YdtFailure::kChecksum: LogLine(kUnit, __LINE__, "校验码校验出错"); break;
        case YdtFailure::kRtn: LogLine(kUnit, __LINE__, "RTN校验出错"); break;
        case YdtFailure::kNoPort: break;
    }
}

}  // namespace

YdtDriverProfile CParadigmNxV260::MakeProfile() {
    YdtDriverProfile p;
    p.header.ver = "26";
    p.header.cid1 = "2A";
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 6;
    p.request.info = "";  // CID2 from "SendCmd", no INFO
    p.answerCap = 268;
    p.exchange.writeIncomplete = kWriteIncomplete7;
    p.checks.length = kSumBadAlt;
    p.checks.checksum = kSumBadAlt;
    p.checks.rtn = 65535;
    p.rtn.numeric = true;
    p.rtn.numbers = kRtnNumbers;
    p.rtn.numberIsCode = true;
    p.rtn.otherCode = 65535;
    p.onFailure = LogFailure;
    return p;
}

CParadigmNxV260::CParadigmNxV260(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

}  // namespace varnex
