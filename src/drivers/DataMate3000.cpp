#include "drivers/DataMate3000.h"

#include "drivers/YdtGroupReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\DataMate3000.cpp", 29,
                              "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0 )", 57,
                              "CloseHandle( m_hSemComm )"};

// cmd-4 lies in the stored ranges of the first two groups and is decoded
// from the second; cmd-44 is the set command.
const SignalGroup kGroups[] = {
    {1, 4, 4, {1, 0}, 3},
    {4, 4, 4, {4, 0}},
    {5, 10, 10, {7, 0}},
    {11, 16, 16, {11, 0}},
    {17, 43, 43, {17, 0}, 0, 0, true},
};

// The INFO characters of each group's answer, to the end of the last field
// it decodes.
const int kInfoLengths[] = {26, 34, 48, 24, 12};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");
constexpr int kSetSignal = 44;

// RTN read as a decimal number: 1 to 6 are returned as they are.
const int kRefusedRtn[] = {1, 2, 3, 4, 5, 6, 0};

}  // namespace

YdtDriverProfile CDataMate3000::MakeProfile() {
    YdtDriverProfile p;
    p.header.ver = "21";
    p.header.cid1 = "60";
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 5;
    p.request.info = "";  // CID2 from "SendCmd", no INFO
    p.answerCap = 256;
    p.exchange.writeIncomplete = kWriteIncomplete9;
    p.checks.length = kLengthBadAlt;
    p.checks.checksum = kSumBadAlt;
    p.checks.rtn = 0;  // a refused RTN is its own code
    p.checks.order = {YdtCheck::kChecksum, YdtCheck::kLength, YdtCheck::kRtn};
    p.rtn.numeric = true;
    p.rtn.numbers = kRefusedRtn;
    p.rtn.numberIsCode = true;
    p.clearValue = true;
    return p;
}

CDataMate3000::CDataMate3000(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

int CDataMate3000::Set(const DriverArgs& args) {
    return SetValueCommand(args, kSetSignal);
}

}  // namespace varnex
