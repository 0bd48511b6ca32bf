#include "drivers/BatteryAdu.h"

#include "comm/ReturnCodes.h"
#include "drivers/YdtGroupReader.h"

namespace varnex {
namespace {

const GuardSite kGuardSite = {".\\BatteryAdu.cpp", 27,
                              "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 42,
                              "CloseHandle(m_hSemComm)"};

// All 61 signals share one answer; three of them always poll.
const SignalGroup kGroups[] = {{1, 61, 61, {3, 59, 61, 0}}};

const char* const kRefusedRtn[] = {"01", "02", "03", "04", "05", "06", "E2", nullptr};

const YdtDriverProfile kProfile = {
    {"20", "46"},
    kGroups,
    1,
    BuildRequestCid2FromCommand,
    520,
    kPortBusy,
    {kWriteIncomplete, kNothingReceived},
    {kLengthBad, kChecksumBad, kRtnError},
    {kRefusedRtn},
    60000,
    false,
};

}  // namespace

CBatteryAdu::CBatteryAdu(const InitArgs& args) : m_hSemComm(kGuardSite) { (void)args; }

const YdtDriverProfile& CBatteryAdu::Profile() { return kProfile; }

int CBatteryAdu::Read(const DriverArgs& args) {
    CommandEntry entry;
    ReadCommandEntry(args.hostDir, args.iniName, args.signal, &entry);
    return ReadYdtSignal(kProfile, *this, m_hSemComm, m_cache, args, entry);
}

}  // namespace varnex
