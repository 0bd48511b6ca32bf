#include "drivers/UpsDelta.h"

#include <cstring>

#include "codec/CommandTable.h"
#include "comm/ReturnCodes.h"
#include "drivers/TextLineReader.h"
#include "platform/Profile.h"

namespace varnex {
namespace {

const GuardSite kGuardSite = {".\\UpsDelta.cpp", 27, "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)",
                              41, "CloseHandle(m_hSemComm)"};

const SignalGroup kGroups[] = {{1, 10, 10, {1, 2, 0}},
                               {11, 23, 23, {13, 0}},
                               {24, 38, 38, {24, 27, 0}},
                               {39, 48, 48, {39, 0}},
                               {49, 68, 68, {49, 50, 0}}};

const TextDriverProfile kProfile = {
    kGroups, 5, nullptr,
    false,  // pollWhileAnyEmpty
    false,  // addressed
    false,  // listenOnly
    // "~00D" and three digits counting the characters after them: the answer
    // ends there, whatever pauses it makes; one without that header ends at
    // a quiet gap.
    82, 82, AnswerRule::Counted(CUpsDelta::kAnswerHeader, 3),
    kPortBusy, {kWriteIncomplete7, kNothingReceived},
    nullptr, CUpsDelta::DecodeField, 60000,
};

}  // namespace

CUpsDelta::CUpsDelta(const InitArgs& args) : CTextLineDriver(kGuardSite) { (void)args; }

const TextDriverProfile& CUpsDelta::Profile() { return kProfile; }

void CUpsDelta::ReadEntry(const char* hostDir, const char* iniName, const char* signal,
                          CommandEntry* entry, TextRequest* request) {
    *entry = CommandEntry{};
    *request = TextRequest{};
    char path[4096];
    const char* table = CommandTablePath(hostDir, iniName, path, sizeof path) ? path : nullptr;
    char command[kCommandChars + 1] = {};
    const platform::ProfileSection keys(table, signal);  // the section found once for its three keys
    keys.String("SendCmd", "", command, sizeof command);
    entry->nIndex = keys.Int("Index", 0);
    entry->nLen = keys.Int("Len", 0);

    const size_t header = std::strlen(kHeader);
    const size_t n = strnlen(command, kCommandChars);
    static_assert(sizeof request->bytes >= 7 + kCommandChars, "the request must fit");
    std::memcpy(request->bytes, kHeader, header);
    std::memcpy(request->bytes + header, command, n);
    request->length = static_cast<int>(header + n);
}

int CUpsDelta::DecodeField(const CommandEntry& entry, int group, const char* answer, int answerSize,
                           char* value) {
    if (group < 0 || answer == nullptr) return 0;
    const size_t size = answerSize > 0 ? static_cast<size_t>(answerSize) : 0;
    const size_t end = strnlen(answer, size);
    size_t from = 0;
    for (long long skip = static_cast<long long>(entry.nIndex) - 1; skip > 0; --skip) {
        const void* sep = std::memchr(answer + from, ';', end - from);
        if (sep == nullptr) break;  // no further field: the text stays where it is
        from = static_cast<size_t>(static_cast<const char*>(sep) - answer) + 1;
    }
    CopyTextField(answer, static_cast<int>(end), static_cast<long long>(from), entry.nLen, value);
    return 0;
}

int CUpsDelta::Read(const DriverArgs& args) {
    CommandEntry entry;
    TextRequest request;
    ReadEntry(args.hostDir, args.iniName, args.signal, &entry, &request);
    return ReadSignal(args, request, entry);
}

}  // namespace varnex
