#include "drivers/UL33.h"

#include <climits>

#include "drivers/YdtGroupReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\UL33.cpp", 35,
                              "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0 )", 58,
                              "CloseHandle( m_hSemComm )"};

// Each group's first signal always polls.
const SignalGroup kGroups[] = {
    {1, 11, 11, {1, 0}},   {12, 18, 18, {12, 0}}, {19, 26, 26, {19, 0}}, {27, 31, 31, {27, 0}},
    {32, 38, 38, {32, 0}}, {39, 41, 41, {39, 0}}, {42, 52, 52, {42, 0}}, {53, 58, 58, {53, 0}},
    {59, 88, 88, {59, 0}}, {89, 98, 98, {89, 0}},
};

// The INFO characters of each group's answer, to the end of the last field
// it decodes.
const int kInfoLengths[] = {90, 58, 66, 42, 48, 26, 24, 50, 62, 82};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");

// RTN read as a number: these come back as the code, any other non-zero as 65535.
const int kRtnNumbers[] = {1, 2, 3, 4, 5, 6, 16, 17, 18, 0};

}  // namespace

YdtDriverProfile CUL33::MakeProfile() {
    YdtDriverProfile p;
    p.header.ver = "17";
    p.header.cid1 = "2A";
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 10;
    p.request.info = "01";  // CID2 from "SendCmd", INFO "01"
    p.answerCap = 268;  // the first 255 characters are kept
    p.exchange.writeIncomplete = kWriteIncomplete7;
    p.checks.length = kSumBadAlt;
    p.checks.checksum = kSumBadAlt;
    p.checks.rtn = 0;  // a refused RTN is its own code
    p.rtn.numeric = true;
    p.rtn.numbers = kRtnNumbers;
    p.rtn.numberIsCode = true;
    p.rtn.otherCode = 65535;
    // One slot for the whole line: any address, its low byte goes into ADR.
    p.sharedSlot = true;
    p.minAddress = INT_MIN;
    p.maxAddress = INT_MAX;
    return p;
}

CUL33::CUL33(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

}  // namespace varnex
