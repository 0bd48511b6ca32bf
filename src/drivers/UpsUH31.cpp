#include "drivers/UpsUH31.h"

#include <climits>

#include "drivers/YdtGroupReader.h"

namespace varnex {
namespace {

const GuardSite kGuardSite = {".\\UpsUH31.cpp", 121,
                              "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 142,
                              "CloseHandle(m_hSemComm)"};

// Each group's first signal always polls; "cmd-60" to "cmd-72" are in none.
const SignalGroup kGroups[] = {
    {1, 20, 20, {1, 0}},   {21, 27, 27, {21, 0}}, {28, 45, 45, {28, 0}}, {73, 73, 73, {73, 0}},
    {46, 59, 59, {46, 0}}, {74, 74, 74, {74, 0}}, {75, 75, 75, {75, 0}},
};

const char* const kAcceptedRtn[] = {"00", nullptr};

YdtDriverProfile MakeProfile() {
    YdtDriverProfile p;
    p.header = {"21", "2A"};
    p.groups = kGroups;
    p.groupCount = 7;
    p.request = {nullptr, ""};  // CID2 from "SendCmd", no INFO
    p.answerCap = 218;
    p.exchange = {kWriteIncomplete7, kNothingReceived};
    p.rtn.refused = nullptr;
    p.rtn.accepted = kAcceptedRtn;
    // One slot for the whole line: any address, its low byte goes into ADR.
    p.sharedSlot = true;
    p.minAddress = INT_MIN;
    p.maxAddress = INT_MAX;
    return p;
}

}  // namespace

CUpsUH31::CUpsUH31(const InitArgs& args) : m_hSemComm(kGuardSite) { (void)args; }

const YdtDriverProfile& CUpsUH31::Profile() {
    static const YdtDriverProfile profile = MakeProfile();
    return profile;
}

int CUpsUH31::Read(const DriverArgs& args) {
    CommandEntry entry;
    ReadCommandEntry(args.hostDir, args.iniName, args.signal, &entry);
    return ReadYdtSignal(Profile(), *this, m_hSemComm, m_cache, args, entry);
}

}  // namespace varnex
