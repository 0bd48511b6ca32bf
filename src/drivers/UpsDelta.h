// The UPS of the ";"-separated text protocol: the request is "~00P003"
// followed by the section's "SendCmd" text, the answer a text of fields
// separated by ";" (the first field starts with the answer's header). Five
// answer groups, one command each; eight signals always poll ("cmd-1",
// "cmd-2", "cmd-13", "cmd-24", "cmd-27", "cmd-39", "cmd-49", "cmd-50"), the
// others while their group has no answer. The answer has no end byte: it is
// whole when the line goes quiet. The bus address plays no part.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"

namespace varnex {

struct CommandEntry;
struct TextDriverProfile;
struct TextRequest;

class CUpsDelta : public CDeviceBase {
public:
    using Cache = ResponseCache<5, 1, 256>;
    // The request's fixed header.
    static constexpr const char* kHeader = "~00P003";
    // The most characters of "SendCmd" that are read.
    static constexpr int kCommandChars = 24;

    explicit CUpsDelta(const InitArgs& args);
    ~CUpsDelta() override = default;

    int Read(const DriverArgs& args);

    static const TextDriverProfile& Profile();
    // "SendCmd" (up to 24 characters) into `request`, "Index" and "Len" into `entry`.
    static void ReadEntry(const char* hostDir, const char* iniName, const char* signal,
                          CommandEntry* entry, TextRequest* request);
    // Field "Index" (from 1) of the ";"-separated answer, its first "Len" characters.
    static int DecodeField(const CommandEntry& entry, int group, const char* answer, int answerSize,
                           char* value);
    const Cache& CacheForTesting() const { return m_cache; }

private:
    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
