#include "drivers/Daikin.h"

#include "drivers/YdtGroupReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\Daikin.cpp", 27,
                              "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0 )", 45,
                              "CloseHandle( m_hSemComm )"};

// Answer-check results of this unit.
constexpr int kChecksumWrong = 8;
constexpr int kCommandRefused = 9;

// cmd-1 alone (bit range), cmd-2 to cmd-7, cmd-8; cmd-9 is the set command.
const SignalGroup kGroups[] = {
    {1, 1, 1, {1, 0}, 0, 0, true},
    {2, 7, 7, {2, 0}},
    {8, 8, 8, {8, 0}},
};

// The INFO characters of each group's answer, to the end of the last field
// it decodes.
const int kInfoLengths[] = {4, 50, 4};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");
constexpr int kSetSignal = 9;

// RTN read as a decimal number: 1 to 6 mean the unit refused the command.
const int kRefusedRtn[] = {1, 2, 3, 4, 5, 6, 0};

}  // namespace

YdtDriverProfile CDaikin::MakeProfile() {
    YdtDriverProfile p;
    p.header.ver = "20";
    p.header.cid1 = "60";
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 3;
    p.request.info = "";  // CID2 from "SendCmd", no INFO
    p.answerCap = 218;
    p.checks.length = 0;  // not checked
    p.checks.checksum = kChecksumWrong;
    p.checks.rtn = kCommandRefused;
    p.checks.order = {YdtCheck::kChecksum, YdtCheck::kRtn, YdtCheck::kEnd};
    p.rtn.numeric = true;
    p.rtn.numbers = kRefusedRtn;
    return p;
}

CDaikin::CDaikin(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

int CDaikin::Set(const DriverArgs& args) {
    return SetValueCommand(args, kSetSignal);
}

}  // namespace varnex
