// One TCP connection of the operating system, as a line to a serial device
// server: connected within a time limit, Nagle off, keepalive on so that a
// dead session is found, never raising a signal on a closed peer.
#pragma once
#include <cstdint>
#include <string>

#include "platform/LineHandle.h"

namespace varnex::platform {

// One thread at a time uses a handle.
class SocketHandle : public LineHandle {
public:
    SocketHandle() = default;
    ~SocketHandle();  // closes the connection if still open

    // False where this build has no network lines (the port map is not read there).
    static bool Available();

    // Connects to `host` (a name or an address) port `port`, giving up after
    // `timeoutMs`. False, with *why saying why (refused, no answer, unknown host).
    bool Connect(const char* host, uint16_t port, uint32_t timeoutMs, std::string* why);
    // Writes all bytes; the count written, or -1.
    int Write(const void* data, int length);
    // Waits until bytes can be read or `timeoutMs` passed; true when they can.
    // A connection the peer closed has no input: false, and Broken().
    bool WaitInput(uint32_t timeoutMs);
    // Takes up to `length` received bytes without waiting; the count, 0, or
    // -1 (and Broken()) when the peer closed or the connection failed.
    int ReadQueued(void* buffer, int length);
    bool Close();
    // Asks the system, without waiting, whether the peer is still there.
    bool CheckLine();
    // Closes it, forgetting the handle even when the system refuses.
    void Discard();
};

}  // namespace varnex::platform
