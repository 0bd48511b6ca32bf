#include "drivers/UpsUH31.h"

#include "drivers/UpsUH11.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\UpsUH31.cpp", 121,
                              "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 142,
                              "CloseHandle(m_hSemComm)"};

// Each group's first signal always polls; "cmd-60" to "cmd-72" are in none.
const SignalGroup kGroups[] = {
    {1, 20, 20, {1, 0}},   {21, 27, 27, {21, 0}}, {28, 45, 45, {28, 0}}, {73, 73, 73, {73, 0}},
    {46, 59, 59, {46, 0}}, {74, 74, 74, {74, 0}}, {75, 75, 75, {75, 0}},
};

// The INFO characters of each group's answer, to the end of the last field
// it decodes.
const int kInfoLengths[] = {162, 16, 38, 10, 104, 10, 10};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");

}  // namespace

// The dialect of the "upsuh11.ini" type over these groups, with the common
// return codes instead of that type's own.
YdtDriverProfile CUpsUH31::MakeProfile() {
    const YdtDriverProfile common;
    YdtDriverProfile p = CUpsUH11::Profile();
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 7;
    p.busyCode = common.busyCode;
    p.exchange = common.exchange;
    p.exchange.writeIncomplete = kWriteIncomplete7;
    p.checks = common.checks;
    return p;
}

CUpsUH31::CUpsUH31(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

}  // namespace varnex
