// One open serial line of the operating system. The only code that knows
// how a port number becomes a device and how line settings become a raw line.
#pragma once
#include <cstdint>

#include "platform/LineHandle.h"
#include "platform/LineSettings.h"

namespace varnex::platform {

// One thread at a time uses a handle.
class SerialHandle : public LineHandle {
public:
    SerialHandle() = default;
    ~SerialHandle();  // closes the line if still open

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
    // Waits until input is queued or `timeoutMs` passed; true when input is
    // queued. It wakes at the first byte, and asks nothing more of the line
    // than the wait itself unless the line reports a hang-up.
    bool WaitInput(uint32_t timeoutMs);
    // Takes up to `length` queued bytes without waiting; the count, 0, or -1.
    int ReadQueued(void* buffer, int length);
    // Lets the bytes written since the last purge leave, then drops the input
    // queue (both queues when the output cannot drain).
    bool Purge();
    // Closes the line; false when the system refused (the handle stays).
    bool Close();
    // Why the last Open or Configure failed, with the system's reason; "" after a success.
    const char* Failure() const { return m_szFailure; }

    // Broken(): an operation found the line gone; Open clears it. A gone
    // line has no input: WaitInput returns at once.
    // Asks the system, without waiting, whether the line is still there.
    // False (and Broken()) when it is gone or the handle is closed.
    bool CheckLine();
    // Closes a line that is gone: the handle is forgotten even when the
    // system refuses to close it.
    void Discard();

private:
    // Bytes were written since the output last drained.
    bool m_bUndrained = false;
    // The last wait found the line readable; a read that then finds nothing
    // on a line that is not hung up must not let the caller spin.
    bool m_bReadable = false;
    char m_szFailure[256] = {};
    void NoteFailure(const char* what, const char* path, int systemError);
};

}  // namespace varnex::platform
