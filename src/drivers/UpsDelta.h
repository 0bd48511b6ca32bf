// The UPS of the ";"-separated text protocol: the request is "~00P003"
// followed by the section's "SendCmd" text, the answer a text of fields
// separated by ";" (the first field starts with the answer's header). Five
// answer groups, one command each; eight signals always poll ("cmd-1",
// "cmd-2", "cmd-13", "cmd-24", "cmd-27", "cmd-39", "cmd-49", "cmd-50"), the
// others while their group has no answer. The answer has no end byte: its
// header counts the characters after it, and it is whole at that count. A
// field the answer lacks is a code, never another field's text. The bus
// address plays no part.
#pragma once
#include "drivers/TextLineDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CUpsDelta : public CTextLineDriver<CUpsDelta, ResponseCache<5, 1, 256>> {
public:
    // The request's fixed header.
    static constexpr const char* kHeader = "~00P003";
    // What an answer begins with, before the three digits that count the rest.
    static constexpr const char* kAnswerHeader = "~00D";
    // The most characters of "SendCmd" that are read.
    static constexpr int kCommandChars = 24;

    explicit CUpsDelta(const InitArgs& args);

    int Read(const DriverArgs& args);

    static TextDriverProfile MakeProfile();
    // "SendCmd" (up to 24 characters) into `request`, "Index" and "Len" into `entry`.
    static void ReadEntry(const char* hostDir, const char* iniName, const char* signal,
                          CommandEntry* entry, TextRequest* request);
    // True for the characters of an answer: the header, its three digits,
    // and printable text after them that begins no other frame ("~").
    static bool AnswerText(const char* text, int n);
    // Field "Index" (from 1; 1 or less: the first) of the ";"-separated
    // answer, its first "Len" characters and never past the field's end (an
    // empty field gives an empty text); kFieldAbsent when the answer has
    // fewer fields.
    static int DecodeField(const CommandEntry& entry, int group, const char* answer, int answerSize,
                           char* value);
};

}  // namespace varnex
