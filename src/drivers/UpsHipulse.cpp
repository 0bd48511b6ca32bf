#include "drivers/UpsHipulse.h"

#include "drivers/ParadigmNxV260.h"
#include "drivers/YdtGroupReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {
    ".\\UpsHipulse.cpp",
    __LINE__, "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0)",
    __LINE__, "CloseHandle( m_hSemComm )",
};

// The decoder comes from the table. "cmd-25" is decoded from group 2 but
// never polls, not even while the group is empty.
const SignalGroup kGroups[] = {
    {1, 14, 14, {1, 0}},
    {15, 28, 28, {15, 0}, 0, 25},
    {29, 44, 44, {29, 0}},
    {45, 61, 61, {45, 0}},
    {62, 74, 74, {62, 0}},
    {75, 134, 134, {75, 0}},
};

// The INFO characters of each group's answer, to the end of the last field
// it decodes.
const int kInfoLengths[] = {114, 114, 130, 98, 28, 122};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");

// RTN 1-6, 16, 17 and 19 come back as themselves, any other non-zero number as 65535.
const int kRtnNumbers[] = {1, 2, 3, 4, 5, 6, 16, 17, 19, 0};

}  // namespace

// The same request, port codes and RTN form as the "Paradigmups.ini" type.
YdtDriverProfile CUpsHipulse::MakeProfile() {
    YdtDriverProfile p = CParadigmNxV260::Profile();
    p.header.ver = "11";
    p.header.cid1 = "2A";
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 6;
    p.answerCap = 274;
    p.checks.length = kLengthBadAlt;
    p.checks.checksum = kSumBadAlt;
    p.checks.rtn = 65535;
    p.checks.order = {YdtCheck::kChecksum, YdtCheck::kLength, YdtCheck::kRtn};
    p.rtn.numbers = kRtnNumbers;
    p.freshMs = kNeverStale;
    p.onFailure = nullptr;
    return p;
}

CUpsHipulse::CUpsHipulse(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

}  // namespace varnex
