#include "drivers/UpsKeHua.h"

#include <cstring>

#include "codec/CommandTable.h"
#include "comm/ReturnCodes.h"
#include "drivers/TextLineReader.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\UpsKeHua.cpp", 27,
                              "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0 )", 41,
                              "CloseHandle( m_hSemComm )"};

// No signal polls by its own group's emptiness: every read polls while any
// group is empty.
const SignalGroup kGroups[] = {{1, 13, 0, {1, 0}},
                               {14, 19, 0, {14, 0}},
                               {20, 31, 0, {20, 0}},
                               {32, 33, 0, {32, 0}},
                               {34, 42, 0, {34, 0}}};

constexpr size_t kCommandChars = 3;

}  // namespace

CUpsKeHua::CUpsKeHua(const InitArgs& args) : CTextLineDriver(kGuardTexts) { (void)args; }

TextDriverProfile CUpsKeHua::MakeProfile() {
    TextDriverProfile p;
    p.groups = kGroups;
    // Must match the rows of kGroups and the five groups of the cache type in the header.
    p.groupCount = 5;
    p.pollWhileAnyEmpty = true;
    p.decode = DecodeRawField;
    return p;
}

TextRequest CUpsKeHua::BuildRequest(const CommandEntry& entry) {
    TextRequest request;
    size_t n = strnlen(entry.szSendCmd, kCommandChars);
    std::memcpy(request.bytes, entry.szSendCmd, n);
    request.bytes[n] = '\r';
    request.length = static_cast<int>(n + 1);
    request.fieldEnd = RawFieldEnd(entry);
    return request;
}

int CUpsKeHua::Read(const DriverArgs& args) {
    CommandEntry entry;
    ReadCommandEntry(args.hostDir, args.iniName, args.signal, &entry);
    return ReadSignal(args, BuildRequest(entry), entry);
}

}  // namespace varnex
