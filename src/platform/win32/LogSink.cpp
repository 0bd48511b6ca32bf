// Log records go to the logging library Log4C.dll when it can be loaded, else
// to the debugger output.
//
// Log4C.dll is looked for once, at the first record. A line is written with
// two of its calls: log_vsprintf_wrapper fills a 1040-byte record (text in the
// first 1024 bytes, the priority it chose as a 32-bit value at byte 1024) and
// returns its address; the record is copied and log_msg gets the source unit,
// the line, the category, that priority and the copy's text. Raw bytes go to
// log_hex_dump_vsnprintf_wrapper. The library expects GBK (code page 936)
// text; our texts are UTF-8.
#include "platform/LogSink.h"
#include "platform/Text.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/NeverDestroyed.h"

namespace varnex::platform {
namespace {

constexpr int kRecordBytes = 1040;
constexpr int kTextBytes = 1024;
constexpr int kPriorityOffset = 1024;
constexpr int kRecordLimit = 500;  // the size argument the library's calls take
constexpr UINT kGbk = 936;

using VsprintfWrapper = void* (*)(void* record, int size, const char* format, ...);
using LogMsg = int (*)(const char* file, int line, const char* category, int priority, const char* text);
using HexDumpWrapper = void* (*)(int size, const void* data, int count);

struct Sink {
    Sink() {
        InitializeCriticalSection(&lock);
        module = LoadLibraryA("Log4C.dll");
        if (module == nullptr) return;
        vsprintfWrapper = reinterpret_cast<VsprintfWrapper>(
            reinterpret_cast<void*>(GetProcAddress(module, "log_vsprintf_wrapper")));
        logMsg = reinterpret_cast<LogMsg>(reinterpret_cast<void*>(GetProcAddress(module, "log_msg")));
        hexDump = reinterpret_cast<HexDumpWrapper>(
            reinterpret_cast<void*>(GetProcAddress(module, "log_hex_dump_vsnprintf_wrapper")));
    }
    // The library stays loaded for the life of the process.

    bool HasLines() const { return vsprintfWrapper != nullptr && logMsg != nullptr; }

    CRITICAL_SECTION lock;
    HMODULE module = nullptr;
    VsprintfWrapper vsprintfWrapper = nullptr;
    LogMsg logMsg = nullptr;
    HexDumpWrapper hexDump = nullptr;
};

// Never destroyed: a host's exit handler may still log.
Sink& TheSink() {
    static NeverDestroyed<Sink> sink;
    return sink.Get();
}

class Locked {
public:
    explicit Locked(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
    ~Locked() { LeaveCriticalSection(&m_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION& m_lock;
};

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The length of the longest prefix of `text` of at most `limit` bytes that
// does not end inside a UTF-8 sequence.
size_t Utf8Prefix(const char* text, size_t limit) {
    size_t length = std::strlen(text);
    if (length <= limit) return length;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// UTF-8 `text` in code page `codePage`, cut to fit `out` (size > 0). Text that
// cannot be converted is copied as it is.
void Convert(const char* text, UINT codePage, char* out, int size) {
    size_t length = Utf8Prefix(text, static_cast<size_t>(size - 1));
    out[0] = '\0';
    if (length == 0) return;
    // A converted text is never longer than its UTF-8 form, so it fits `out`.
    wchar_t wide[kTextBytes];
    int wideLength = length < kTextBytes
                         ? MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide, kTextBytes)
                         : 0;
    int n = wideLength > 0 ? WideCharToMultiByte(codePage, 0, wide, wideLength, out, size - 1, nullptr, nullptr)
                           : 0;
    if (n <= 0) {
        std::memcpy(out, text, length);
        n = static_cast<int>(length);
    }
    out[n] = '\0';
}

void WriteThroughLibrary(Sink& sink, const LogRecord& record) {
    char text[kTextBytes];
    Convert(OrEmpty(record.text), kGbk, text, sizeof text);

    alignas(8) unsigned char work[kRecordBytes] = {};
    alignas(8) unsigned char copy[kRecordBytes] = {};
    Locked hold(sink.lock);
    // The text goes through "%s": a '%' in it is never read as a format.
    const void* filled = sink.vsprintfWrapper(work, kRecordLimit, "%s", text);
    if (filled == nullptr) return;
    std::memcpy(copy, filled, sizeof copy);
    copy[kTextBytes - 1] = '\0';
    int32_t priority = 0;
    std::memcpy(&priority, copy + kPriorityOffset, sizeof priority);
    sink.logMsg(OrEmpty(record.unit), record.line, record.category != nullptr ? record.category : "root",
                priority, reinterpret_cast<const char*>(copy));
}

void WriteToDebugger(const LogRecord& record) {
    char text[kTextBytes];
    Convert(OrEmpty(record.text), CP_ACP, text, sizeof text);
    char line[kTextBytes + 300];
    std::snprintf(line, sizeof line, "%s:%d [%s] %s\n", OrEmpty(record.unit), record.line,
                  record.category != nullptr ? record.category : "root", text);
    OutputDebugStringA(line);
}

}  // namespace

void WriteLog(const LogRecord& record) {
    Sink& sink = TheSink();
    if (sink.HasLines())
        WriteThroughLibrary(sink, record);
    else
        WriteToDebugger(record);
}

void WriteHexDump(const void* data, int length) {
    if (data == nullptr || length <= 0) return;
    Sink& sink = TheSink();
    if (sink.hexDump != nullptr) {
        Locked hold(sink.lock);
        sink.hexDump(kRecordLimit, data, length);
        return;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int offset = 0; offset < length; offset += kHexDumpPerLine) {
        char text[80];
        HexDumpLine(bytes, length, offset, text, sizeof text);
        LogRecord record{"hexdump", 0, "root", 7, text};
        WriteToDebugger(record);
    }
}

}  // namespace varnex::platform
