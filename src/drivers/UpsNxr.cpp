#include "drivers/UpsNxr.h"

#include <cstring>

#include "drivers/YdtGroupReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\UpsNxr.cpp", 27,
                              "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0 )", 50,
                              "CloseHandle( m_hSemComm )"};

// The seven answer groups; the poll signal is not always the first.
const SignalGroup kGroups[] = {
    {1, 15, 15, {1, 0}},        {16, 40, 40, {16, 0}},      {41, 127, 127, {42, 0}},
    {128, 143, 143, {134, 0}},  {144, 163, 163, {152, 0}},  {164, 173, 173, {166, 0}},
    {174, 183, 183, {176, 0}},
};

// The INFO characters of each group's answer, to the end of the last field
// it decodes.
const int kInfoLengths[] = {122, 194, 176, 34, 160, 58, 80};
static_assert(sizeof kInfoLengths / sizeof kInfoLengths[0] == sizeof kGroups / sizeof kGroups[0],
              "one INFO length per group");

const char* const kRefusedRtn[] = {"01", "02", "03", "04", "05", "06", "10", nullptr};

// The request forms, chosen by the CID2: its INFO.
struct RequestForm {
    const char* cid2;
    const char* info;
};
const RequestForm kForms[] = {
    {"43", ""}, {"44", ""}, {"E3", ""}, {"41", "00"}, {"E1", "00"}, {"E2", "00"}, {"E7", "0100"},
};

// "SendCmd" is read as at most two characters; one that is none of the
// seven CID2 texts builds no request.
int BuildRequest(const YdtDriverProfile& profile, int address, const CommandEntry& entry,
                 char* out, int cap) {
    for (const RequestForm& form : kForms) {
        if (std::strncmp(entry.szSendCmd, form.cid2, 2) == 0)
            return BuildYdtRequest(profile.header, address, form.cid2, form.info,
                                   static_cast<int>(std::strlen(form.info)), out, cap);
    }
    return 0;
}

}  // namespace

YdtDriverProfile CUpsNxr::MakeProfile() {
    YdtDriverProfile p;
    p.header.ver = "10";
    p.header.cid1 = "2A";
    p.groups = kGroups;
    p.infoLengths = kInfoLengths;
    p.groupCount = 7;
    p.buildRequest = BuildRequest;
    p.answerCap = 218;
    p.rtn.refused = kRefusedRtn;
    return p;
}

CUpsNxr::CUpsNxr(const InitArgs& args) : CYdtGroupDriver(kGuardTexts) { (void)args; }

}  // namespace varnex
