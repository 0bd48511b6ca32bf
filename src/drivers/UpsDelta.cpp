#include "drivers/UpsDelta.h"

#include <cstring>

#include "codec/CommandTable.h"
#include "comm/ReturnCodes.h"
#include "drivers/TextLineReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\UpsDelta.cpp", 27, "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)",
                              41, "CloseHandle(m_hSemComm)"};

const SignalGroup kGroups[] = {{1, 10, 10, {1, 2, 0}},
                               {11, 23, 23, {13, 0}},
                               {24, 38, 38, {24, 27, 0}},
                               {39, 48, 48, {39, 0}},
                               {49, 68, 68, {49, 50, 0}}};

}  // namespace

CUpsDelta::CUpsDelta(const InitArgs& args) : CTextLineDriver(kGuardTexts) { (void)args; }

TextDriverProfile CUpsDelta::MakeProfile() {
    TextDriverProfile p;
    p.groups = kGroups;
    p.groupCount = 5;
    p.receiveCap = 82;
    p.storeBytes = 82;
    // "~00D" and three digits counting the characters after them: the answer
    // ends there, whatever pauses it makes. Bytes before its "~" are no part
    // of it; what comes without that header (it ends at a quiet gap) is no
    // answer.
    p.rule = AnswerRule::Counted(CUpsDelta::kAnswerHeader, 3).Formed("~", CUpsDelta::AnswerText);
    p.exchange.writeIncomplete = kWriteIncomplete7;
    p.decode = CUpsDelta::DecodeField;
    return p;
}

void CUpsDelta::ReadEntry(const char* hostDir, const char* iniName, const char* signal,
                          CommandEntry* entry, TextRequest* request) {
    *request = TextRequest{};
    // "SendCmd" is longer here than the entry holds: it is read into a buffer of its own.
    char command[kCommandChars + 1] = {};
    SectionKeys keys;
    keys.sendCmd = command;
    keys.sendCmdSize = sizeof command;
    keys.typeKey = nullptr;
    ReadSectionKeys(hostDir, iniName, signal, keys, entry);

    const size_t header = std::strlen(kHeader);
    const size_t n = strnlen(command, kCommandChars);
    static_assert(sizeof request->bytes >= 7 + kCommandChars, "the request must fit");
    std::memcpy(request->bytes, kHeader, header);
    std::memcpy(request->bytes + header, command, n);
    request->length = static_cast<int>(header + n);
}

bool CUpsDelta::AnswerText(const char* text, int n) {
    const int header = static_cast<int>(std::strlen(kAnswerHeader));
    if (n < header + 3 || std::memcmp(text, kAnswerHeader, static_cast<size_t>(header)) != 0) return false;
    for (int i = header; i < header + 3; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // A "~" begins another frame: an answer that holds one ran into it.
    const char* rest = text + header + 3;
    const int restLength = n - header - 3;
    return PrintableText(rest, restLength) && std::memchr(rest, '~', static_cast<size_t>(restLength)) == nullptr;
}

int CUpsDelta::DecodeField(const CommandEntry& entry, int group, const char* answer, int answerSize,
                           char* value) {
    if (group < 0 || answer == nullptr) return 0;
    const size_t size = answerSize > 0 ? static_cast<size_t>(answerSize) : 0;
    const size_t end = strnlen(answer, size);
    size_t from = 0;
    for (long long skip = static_cast<long long>(entry.nIndex) - 1; skip > 0; --skip) {
        const void* sep = std::memchr(answer + from, ';', end - from);
        if (sep == nullptr) return kFieldAbsent;  // the answer has fewer fields
        from = static_cast<size_t>(static_cast<const char*>(sep) - answer) + 1;
    }
    // The field ends at the next separator: no value runs into the next field.
    const void* next = std::memchr(answer + from, ';', end - from);
    const size_t fieldEnd = next != nullptr ? static_cast<size_t>(static_cast<const char*>(next) - answer) : end;
    CopyTextField(answer, static_cast<int>(fieldEnd), static_cast<long long>(from), entry.nLen, value);
    return 0;
}

int CUpsDelta::Read(const DriverArgs& args) {
    CommandEntry entry;
    TextRequest request;
    ReadEntry(args.hostDir, args.iniName, args.signal, &entry, &request);
    return ReadSignal(args, request, entry);
}

}  // namespace varnex
