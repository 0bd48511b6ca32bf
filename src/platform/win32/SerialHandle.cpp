#include "platform/SerialHandle.h"

#include <windows.h>

#include <cstdio>

#include "platform/Clock.h"

namespace varnex::platform {
namespace {

constexpr DWORD kQueueBytes = 1024;
// The input queue is checked this often while waiting. A read time-out meant
// to return at the first byte (MAXDWORD/MAXDWORD/T) waits the whole T under
// Wine, so the wait polls the queue count instead.
constexpr DWORD kPollStepMs = 2;

// A write may take this long beyond the wire time of its bytes.
constexpr DWORD kWriteMarginMs = 1000;

// With blocking I/O, no abort on error and time-outs that end a call with
// what it got, ReadFile, WriteFile and ClearCommError fail only
// when the line is no longer usable: the adapter was unplugged
// (ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED, ERROR_DEVICE_REMOVED,
// ERROR_GEN_FAILURE, ...) or the handle is no longer valid
// (ERROR_INVALID_HANDLE). Any such failure counts as a gone line.

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Whole milliseconds one character takes on the line (start, data, parity and
// stop bits), rounded up: the per-byte part of the write time-out.
DWORD CharacterMsRoundedUp(const LineSettings& settings) {
    if (settings.baudRate == 0) return 1;
    // In half bits, so that one and a half stop bits count exactly.
    DWORD halfBits = 2 * (1 + settings.byteSize + (settings.parity != 0 ? 1 : 0)) +
                     (settings.stopBits == 2 ? 4 : settings.stopBits == 1 ? 3 : 2);
    DWORD rate = 2 * settings.baudRate;
    return (halfBits * 1000 + rate - 1) / rate;
}

}  // namespace

void SerialHandle::NoteFailure(const char* what, const char* path, int systemError) {
    char reason[160] = {};
    if (systemError != 0)
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(systemError), 0, reason, sizeof reason - 1, nullptr);
    for (char* c = reason; *c != '\0'; ++c)
        if (*c == '\r' || *c == '\n') *c = ' ';
    if (std::snprintf(m_szFailure, sizeof m_szFailure, "%s%s%s (system error %d%s%s)", path, path[0] != '\0' ? ": " : "",
                  what, systemError, reason[0] != '\0' ? ": " : "", reason) < 0)
        m_szFailure[0] = '\0';
}

SerialHandle::~SerialHandle() {
    if (IsOpen()) Close();
}

bool SerialHandle::Open(unsigned number) {
    if (IsOpen() || number == 0 || number > 255) return false;
    char path[16];
    std::snprintf(path, sizeof path, "\\\\.\\com%u", number);
    return OpenPath(path);
}

bool SerialHandle::OpenPath(const char* path) {
    if (IsOpen() || path == nullptr || path[0] == '\0') return false;
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        NoteFailure("cannot open the port", "", static_cast<int>(GetLastError()));
        return false;
    }
    Opened(reinterpret_cast<intptr_t>(handle));
    m_bUndrained = false;
    return true;
}

bool SerialHandle::Configure(const LineSettings& settings) {
    if (!IsOpen()) return false;
    HANDLE handle = AsHandle(m_handle);
    if (!SetupComm(handle, kQueueBytes, kQueueBytes)) return false;
    if (!PurgeComm(handle, PURGE_TXCLEAR | PURGE_RXCLEAR)) return false;

    // The line is raw, whatever an earlier program left in the driver: no
    // output flow control on CTS or DSR and no XON/XOFF (a line without CTS
    // wired would hold every write), DTR and RTS on, no error character, no
    // NUL stripping, no abort on error.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) return false;
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = settings.byteSize;
    dcb.Parity = settings.parity;
    dcb.StopBits = settings.stopBits;
    dcb.fBinary = 1;
    dcb.fParity = settings.parity != 0 ? 1 : 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    if (!SetCommState(handle, &dcb)) {
        NoteFailure("the port refused the settings", "", static_cast<int>(GetLastError()));
        return false;
    }

    // A ReadFile returns at once with whatever is queued. A write may take
    // its bytes' wire time and a second more; one that cannot finish by then
    // returns short, and the exchange reports an incomplete write.
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(handle, &timeouts)) return false;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = CharacterMsRoundedUp(settings);
    timeouts.WriteTotalTimeoutConstant = kWriteMarginMs;
    return SetCommTimeouts(handle, &timeouts) != 0;
}

int SerialHandle::Write(const void* data, int length) {
    if (!IsOpen() || length < 0 || (data == nullptr && length > 0)) return -1;
    if (length == 0) return 0;
    DWORD written = 0;
    const BOOL wrote = WriteFile(AsHandle(m_handle), data, static_cast<DWORD>(length), &written, nullptr);
    if (written > 0) m_bUndrained = true;
    if (!wrote) {
        MarkGoneIf(true);
        return written > 0 ? static_cast<int>(written) : -1;
    }
    return static_cast<int>(written);
}

int SerialHandle::Queued() {
    if (!IsOpen()) return -1;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(AsHandle(m_handle), &errors, &status)) {
        MarkGoneIf(true);
        return -1;
    }
    return static_cast<int>(status.cbInQue);
}

bool SerialHandle::WaitInput(uint32_t timeoutMs) {
    if (!IsOpen() || m_bBroken) return false;
    const uint64_t deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        if (Queued() > 0) return true;
        // A line that fails its status query (an unplugged adapter) has no
        // input, and never will: its bytes are not waited for.
        if (m_bBroken) return false;
        uint64_t now = MonotonicMs();
        if (now >= deadline) return false;
        uint64_t left = deadline - now;
        Sleep(left < kPollStepMs ? static_cast<DWORD>(left) : kPollStepMs);
    }
}

int SerialHandle::ReadQueued(void* buffer, int length) {
    if (!IsOpen() || buffer == nullptr || length < 0) return -1;
    if (length == 0) return 0;
    DWORD got = 0;
    if (!ReadFile(AsHandle(m_handle), buffer, static_cast<DWORD>(length), &got, nullptr)) {
        MarkGoneIf(true);
        return -1;
    }
    return static_cast<int>(got);
}

bool SerialHandle::Purge() {
    if (!IsOpen()) return false;
    HANDLE handle = AsHandle(m_handle);
    // Output written but not yet on the wire is part of a request: let it
    // leave first (the line has no flow control, so this takes the wire time
    // of the queued bytes). Once drained, only the input is dropped; a line
    // that cannot drain has both queues dropped. Nothing written since the
    // last drain: there is nothing to wait for.
    DWORD queues = PURGE_RXABORT | PURGE_RXCLEAR;
    if (m_bUndrained && !FlushFileBuffers(handle)) queues |= PURGE_TXABORT | PURGE_TXCLEAR;
    m_bUndrained = false;
    return PurgeComm(handle, queues) != 0;
}

bool SerialHandle::CheckLine() {
    if (!IsOpen() || m_bBroken) return false;
    Queued();  // a status query the line cannot answer marks it gone
    return !m_bBroken;
}

void SerialHandle::Discard() {
    if (!IsOpen()) return;
    // A handle the system refuses to close is not valid any more.
    if (!Close()) Forget();
}

bool SerialHandle::Close() {
    if (!IsOpen()) return true;
    if (!CloseHandle(AsHandle(m_handle))) return false;
    Forget();
    return true;
}

}  // namespace varnex::platform
