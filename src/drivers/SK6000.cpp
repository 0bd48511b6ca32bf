#include "drivers/SK6000.h"

#include <cstdio>
#include <cstring>

#include "codec/CommandTable.h"
#include "codec/FieldView.h"
#include "comm/ReturnCodes.h"
#include "drivers/TextLineReader.h"
#include "varnex/varnex.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\SK6000.cpp", 27, "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 42,
                              "CloseHandle(m_hSemComm)"};

const SignalGroup kGroups[] = {{1, 1, 1, {1, 0}}};

// The frame's bytes before the check byte.
constexpr int kCheckedBytes = 3;

// The text read as a decimal number the way the C library's atoi reads it,
// kept to its low 8 bits.
unsigned LowByteOfDecimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    unsigned value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<unsigned>(*p - '0');
    if (negative) value = 0u - value;
    return value & 0xFFu;
}

}  // namespace

CSK6000::CSK6000(const InitArgs& args) : CTextLineDriver(kGuardTexts) { (void)args; }

TextDriverProfile CSK6000::MakeProfile() {
    TextDriverProfile p;
    p.groups = kGroups;
    p.groupCount = 1;
    p.addressed = true;  // a slot per bus address 1..20
    // The frame is binary: it may begin with the very bytes of the request
    // (the command byte, then a high value byte of 13). Its check byte tells
    // such a frame from an adapter's echo of the request.
    p.rule = AnswerRule::QuietGap().Checked(CSK6000::FrameHolds);
    p.check = CSK6000::TakeAnswer;
    p.decode = CSK6000::DecodeValue;
    return p;
}

TextRequest CSK6000::BuildRequest(const CommandEntry& entry) {
    TextRequest request;
    unsigned command = LowByteOfDecimal(entry.szSendCmd);
    if (command == 0) return request;  // written up to its first zero byte: nothing
    request.bytes[0] = static_cast<char>(command);
    request.bytes[1] = '\r';
    request.length = 2;
    return request;
}

int CSK6000::CheckAnswer(const char* answer, int n) {
    // A frame too short to hold its check byte cannot be checked.
    if (n <= kCheckedBytes) return kCheckByteBad;
    unsigned sum = 0;
    for (int i = 0; i < kCheckedBytes; ++i) sum += static_cast<unsigned char>(answer[i]);
    return (sum & 0x7Fu) == static_cast<unsigned char>(answer[kCheckedBytes]) ? 0 : kCheckByteBad;
}

int CSK6000::TakeAnswer(char* answer, int* n, const TextRequest& request) {
    (void)request;
    return CheckAnswer(answer, *n);
}

bool CSK6000::FrameHolds(const char* answer, int n) { return CheckAnswer(answer, n) == 0; }

int CSK6000::DecodeValue(const CommandEntry& entry, int group, const char* answer, int answerSize,
                         char* value) {
    if (group < 0 || answer == nullptr || value == nullptr) return 0;
    FieldView field(answer, answerSize, entry.nIndex);
    unsigned high = static_cast<unsigned char>(field.At(0)) & 0x7Fu;
    unsigned low = static_cast<unsigned char>(field.At(1)) & 0x7Fu;
    std::snprintf(value, VARNEX_VALUE_MAX, "%u", (high << 7) | low);
    return 0;
}

int CSK6000::Read(const DriverArgs& args) {
    CommandEntry entry;
    ReadCommandLineEntry(args.hostDir, args.iniName, args.signal, &entry);
    return ReadSignal(args, BuildRequest(entry), entry);
}

}  // namespace varnex
