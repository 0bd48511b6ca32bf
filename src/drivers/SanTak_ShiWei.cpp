#include "drivers/SanTak_ShiWei.h"

#include "codec/CommandTable.h"
#include "codec/Hex.h"
#include "comm/ReturnCodes.h"
#include "drivers/TextLineReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\SanTak_ShiWei.cpp", 27,
                              "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 41,
                              "CloseHandle(m_hSemComm)"};

// "cmd-31" belongs to group 1: a row of its own that stores into answer 0.
const SignalGroup kGroups[] = {
    {1, 20, 20, {1, 11, 0}}, {21, 30, 30, {21, 30, 0}}, {31, 31, 31, {0}}};
// Without this table row 2 would mean answer group 2, which the two-group cache lacks, and
// "cmd-31" would have no answer.
const int kAnswerOf[] = {0, 1, 0};

}  // namespace

CSanTak_ShiWei::CSanTak_ShiWei(const InitArgs& args) : CTextLineDriver(kGuardTexts) { (void)args; }

TextDriverProfile CSanTak_ShiWei::MakeProfile() {
    TextDriverProfile p;
    p.groups = kGroups;
    p.groupCount = 3;
    p.answerOf = kAnswerOf;
    // Not addressed: one answer per group whatever the address.
    p.exchange.writeIncomplete = kWriteIncomplete7;
    return p;
}

TextRequest CSanTak_ShiWei::BuildRequest(const CommandEntry& entry, int address) {
    TextRequest request;
    request.bytes[0] = entry.szSendCmd[0];
    request.bytes[1] = entry.szSendCmd[1];
    request.bytes[2] = ',';
    request.bytes[3] = HexDigit((address >> 4) & 0x0F);
    request.bytes[4] = HexDigit(address & 0x0F);
    request.bytes[5] = '\r';
    request.length = 6;
    request.fieldEnd = TypedFieldEnd(entry);
    return request;
}

int CSanTak_ShiWei::Read(const DriverArgs& args) {
    CommandEntry entry;
    ReadCommandLineEntry(args.hostDir, args.iniName, args.signal, &entry);
    return ReadSignal(args, BuildRequest(entry, args.address), entry);
}

}  // namespace varnex
