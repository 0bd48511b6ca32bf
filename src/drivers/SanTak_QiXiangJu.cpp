#include "drivers/SanTak_QiXiangJu.h"

#include "codec/CommandTable.h"
#include "comm/ReturnCodes.h"
#include "drivers/TextLineReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\SanTak_QiXiangJu.cpp", 27,
                              "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 43,
                              "CloseHandle(m_hSemComm)"};

// The last row only adds a condition: "cmd-1" also listens while group 3's
// answer is empty (its answer still goes to group 1).
const SignalGroup kGroups[] = {
    {1, 13, 13, {11, 0}}, {14, 18, 18, {14, 0}}, {19, 28, 26, {22, 0}}, {1, 1, 1, {0}}};
const int kAnswerOf[] = {0, 1, 2, 2};

}  // namespace

CSanTak_QiXiangJu::CSanTak_QiXiangJu(const InitArgs& args) : CTextLineDriver(kGuardTexts) { (void)args; }

TextDriverProfile CSanTak_QiXiangJu::MakeProfile() {
    TextDriverProfile p;
    p.groups = kGroups;
    p.groupCount = 4;
    p.answerOf = kAnswerOf;
    p.listenOnly = true;
    p.receiveCap = 82;
    p.storeBytes = 82;
    // The next status line the unit sends, whole: never a piece of the line
    // under way when the listen began, nor a line queued before it, nor a
    // line that is not a status line ("(" and printable characters).
    p.rule = AnswerRule::NextLine('\r').Formed("(", StatusLineText);
    p.exchange.writeIncomplete = kWriteIncomplete7;
    return p;
}

int CSanTak_QiXiangJu::Read(const DriverArgs& args) {
    CommandEntry entry;
    ReadCommandLineEntry(args.hostDir, args.iniName, args.signal, &entry);
    // Nothing is written; the line taken must hold the field read.
    TextRequest request;
    request.fieldEnd = TypedFieldEnd(entry);
    return ReadSignal(args, request, entry);
}

}  // namespace varnex
