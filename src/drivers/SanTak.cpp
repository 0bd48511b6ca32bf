#include "drivers/SanTak.h"

#include <cstring>

#include "codec/CommandTable.h"
#include "comm/ReturnCodes.h"
#include "drivers/TextLineReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\SanTak.cpp", 27, "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)",
                              41, "CloseHandle(m_hSemComm)"};

const SignalGroup kGroups[] = {{1, 13, 13, {1, 0}}, {14, 19, 19, {14, 0}}};

// The signal whose set flushes the line.
const char kFlushSignal[] = "cmd-20";

}  // namespace

CSanTak::CSanTak(const InitArgs& args) : CTextLineDriver(kGuardTexts) { (void)args; }

TextDriverProfile CSanTak::MakeProfile() {
    TextDriverProfile p;
    p.groups = kGroups;
    p.groupCount = 2;
    p.receiveCap = 82;
    // A shorter line is stored with the NULs PollTextAnswer put behind it.
    p.storeBytes = 82;
    p.exchange.writeIncomplete = kWriteIncomplete7;
    return p;
}

int CSanTak::Read(const DriverArgs& args) {
    CommandEntry entry;
    ReadCommandLineEntry(args.hostDir, args.iniName, args.signal, &entry);
    return ReadSignal(args, CommandLineRequest(entry), entry);
}

int CSanTak::Set(const DriverArgs& args) {
    CommandEntry entry;
    ReadCommandLineEntry(args.hostDir, args.iniName, args.signal, &entry);
    CSerialPort* port = FindPort(args.port);
    // Only Set tests the address; Read uses slot 0 for any.
    if (port == nullptr || args.address < 1) return -1;
    if (args.signal != nullptr && std::strcmp(args.signal, kFlushSignal) == 0) {
        // Nothing is sent: whatever the line holds is dropped.
        GuardHolder hold(m_hSemComm);
        // If the guard is not taken, the flush is skipped and the result is still 0.
        if (hold.Taken()) {
            char none[1];
            port->Read(none, 0);
        }
    }
    return 0;
}

}  // namespace varnex
