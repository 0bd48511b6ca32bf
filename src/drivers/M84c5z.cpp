#include "drivers/M84c5z.h"

#include "drivers/YdtGroupReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\M84c5z.cpp", 27,
                              "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0 )", 45,
                              "CloseHandle( m_hSemComm )"};

// A 0 ends each list of always-polling signals: cmd-15 falls in the second range and is listed
// there, so it always polls; cmd-16 is not.
const SignalGroup kGroups[] = {
    {1, 13, 13, {1, 3, 0}, 0, 0, true},
    {14, 16, 16, {14, 15, 0}},
    {17, 28, 28, {17, 0}},
};

// The INFO characters of each group's answer, to the end of the last field
// it decodes. The first group is asked with two commands: the INFO of the
// shorter of their answers.
const int kInfoLengths[] = {6, 24, 98};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");

// Compared as they stand: "E2" and lower-case texts are accepted.
const char* const kRefusedRtn[] = {"01", "02", "03", "04", "05", "06", "E0", "E1",
                                   "E3", "E4", "E5", "E6", "E7", "E8", "E9", "EA",
                                   "EB", "EC", "ED", "EE", "EF", nullptr};

}  // namespace

YdtDriverProfile CM84c5z::MakeProfile() {
    YdtDriverProfile p;
    p.header.ver = "20";
    p.header.cid1 = "40";
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 3;
    p.request.info = "FF";
    p.answerCap = 220;
    p.rtn.refused = kRefusedRtn;
    return p;
}

CM84c5z::CM84c5z(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

}  // namespace varnex
