#include "drivers/BatteryAdu.h"

#include "drivers/YdtGroupReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\BatteryAdu.cpp", 27,
                              "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 42,
                              "CloseHandle(m_hSemComm)"};

// All 61 signals share one answer; three of them always poll.
const SignalGroup kGroups[] = {{1, 61, 61, {3, 59, 61, 0}}};

// The INFO characters of the group's answer, to the end of the last field it
// decodes. It is asked with three commands: the INFO of the shortest of their
// answers.
const int kInfoLengths[] = {48};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");

// No count goes with this list, so the closing nullptr has to stay last.
const char* const kRefusedRtn[] = {"01", "02", "03", "04", "05", "06", "E2", nullptr};

}  // namespace

YdtDriverProfile CBatteryAdu::MakeProfile() {
    YdtDriverProfile p;
    p.header.ver = "20";
    p.header.cid1 = "46";
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 1;
    p.request.info = "01";
    p.answerCap = 520;
    p.rtn.refused = kRefusedRtn;
    return p;
}

CBatteryAdu::CBatteryAdu(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

}  // namespace varnex
