#include "drivers/UpsMonitorLan.h"

#include "codec/CommandTable.h"
#include "comm/ReturnCodes.h"
#include "drivers/TextLineReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\UpsMonitorLan.cpp", 27,
                              "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 41,
                              "CloseHandle(m_hSemComm)"};

const SignalGroup kGroups[] = {{1, 13, 13, {1, 7, 0}}, {14, 18, 18, {14, 0}}};

}  // namespace

CUpsMonitorLan::CUpsMonitorLan(const InitArgs& args) : CTextLineDriver(kGuardTexts) { (void)args; }

TextDriverProfile CUpsMonitorLan::MakeProfile() {
    TextDriverProfile p;
    p.groups = kGroups;
    // Must match the rows of kGroups and the two groups of the cache type in the header.
    p.groupCount = 2;
    return p;
}

int CUpsMonitorLan::Read(const DriverArgs& args) {
    CommandEntry entry;
    ReadCommandLineEntry(args.hostDir, args.iniName, args.signal, &entry);
    return ReadSignal(args, CommandLineRequest(entry), entry);
}

}  // namespace varnex
