// One open serial line of the operating system. The only code that knows
// how a port number becomes a device and how line settings become a raw line.
#pragma once
#include <cstdint>

#include "platform/LineSettings.h"

namespace varnex::platform {

class SerialHandle {
public:
    SerialHandle() = default;
    ~SerialHandle();  // closes the line if still open
    SerialHandle(const SerialHandle&) = delete;
    SerialHandle& operator=(const SerialHandle&) = delete;

    // Opens the device of port `number` (0 to 255) exclusively. False when it is
    // missing, held by another opener, or not a serial line.
    bool Open(unsigned number);
    // Opens the device at `path` the same way.
    bool OpenPath(const char* path);
    // Queues of 1024 bytes, both purged, the line raw with these settings.
    // False when the line cannot take a setting.
    bool Configure(const LineSettings& settings);
    // Writes all bytes; returns the count written, or -1.
    int Write(const void* data, int length);
    // Bytes waiting in the input queue, or -1.
    int Queued();
    // Waits until input is queued or `timeoutMs` passed; true when input is queued.
    bool WaitInput(uint32_t timeoutMs);
    // Takes up to `length` queued bytes without waiting; the count, 0, or -1.
    int ReadQueued(void* buffer, int length);
    // Drops both queues and aborts pending transfers.
    bool Purge();
    // Closes the line; false when the system refused (the handle stays).
    bool Close();
    bool IsOpen() const { return m_handle != kInvalid; }
    // Why the last Open or Configure failed, with the system's reason; "" after a success.
    const char* Failure() const { return m_szFailure; }

    // True once an operation found the line gone (an unplugged adapter, a
    // hung-up terminal, a handle the system no longer knows); Open clears it.
    // A gone line has no input: WaitInput returns at once.
    bool Broken() const { return m_bBroken; }
    // Asks the system, without waiting, whether the line is still there.
    // False (and Broken()) when it is gone or the handle is closed.
    bool CheckLine();
    // Closes a line that is gone: the handle is forgotten even when the
    // system refuses to close it.
    void Discard();

private:
    static constexpr intptr_t kInvalid = -1;
    intptr_t m_handle = kInvalid;
    bool m_bBroken = false;
    char m_szFailure[256] = {};
    void NoteFailure(const char* what, const char* path, int systemError);
};

}  // namespace varnex::platform
