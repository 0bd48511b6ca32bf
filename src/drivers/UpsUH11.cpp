#include "drivers/UpsUH11.h"

#include <climits>

#include "drivers/YdtGroupReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\UpsUH11.cpp", 26,
                              "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 44,
                              "CloseHandle(m_hSemComm)"};

// Each group's first signal always polls.
const SignalGroup kGroups[] = {
    {1, 18, 18, {1, 0}},   {19, 24, 24, {19, 0}}, {25, 38, 38, {25, 0}},
    {39, 39, 39, {39, 0}}, {40, 40, 40, {40, 0}}, {41, 41, 41, {41, 0}},
};

// The INFO characters of each group's answer, to the end of the last field
// it decodes.
const int kInfoLengths[] = {146, 14, 30, 10, 6, 10};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");

const char* const kAcceptedRtn[] = {"00", nullptr};

}  // namespace

YdtDriverProfile CUpsUH11::MakeProfile() {
    YdtDriverProfile p;
    p.header.ver = "21";
    p.header.cid1 = "2A";
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 6;
    p.request.info = "";  // CID2 from "SendCmd", no INFO
    p.answerCap = 218;
    p.busyCode = CUpsUH11::kBusy;
    p.exchange.writeIncomplete = CUpsUH11::kWriteShort;
    p.exchange.nothingReceived = CUpsUH11::kNothingRead;
    p.checks.length = CUpsUH11::kLengthWrong;
    p.checks.checksum = CUpsUH11::kChecksumWrong;
    p.checks.rtn = CUpsUH11::kRtnRefused;
    p.rtn.refused = nullptr;
    p.rtn.accepted = kAcceptedRtn;
    // One slot for the whole line: any address, its low byte goes into ADR.
    p.sharedSlot = true;
    p.minAddress = INT_MIN;
    p.maxAddress = INT_MAX;
    return p;
}

CUpsUH11::CUpsUH11(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

}  // namespace varnex
