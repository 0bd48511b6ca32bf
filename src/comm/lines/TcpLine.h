// A serial port behind a device server, reached over TCP. The raw kind
// carries the bytes as they are; the serial settings are the server's own.
// A connection the server closed or refused is a gone line: the port's next
// exchange connects again, and tries that fail are spaced out (doubling up
// to a cap) so that a dead server costs no more than a vanished local port.
#pragma once
#include <cstdint>
#include <string>

#include "comm/lines/Line.h"
#include "comm/lines/LineUrl.h"
#include "platform/SocketHandle.h"

namespace varnex {

// One thread at a time, as every Line.
class TcpLine : public Line {
public:
    // Connecting and whatever the line says to the server before it is open
    // take no longer than this: well inside one answer window.
    static constexpr uint32_t kOpenLimitMs = 2000;
    // The pause after a failed try, doubled after each further one up to the cap.
    static constexpr uint32_t kFirstBackoffMs = 500;
    static constexpr uint32_t kMaxBackoffMs = 8000;
    // A server may send, just after a connection opens, bytes it held from
    // the device from before: they answer no request. A new connection is
    // drained until no data byte has come for this long before it counts as
    // open (and its first request is written); a device that never stops
    // talking is given up on after the limit.
    static constexpr uint32_t kSettleQuietMs = 100;
    static constexpr uint32_t kSettleLimitMs = 500;

    explicit TcpLine(const LineUrl& url);

    bool Open(const LineSettings& settings, std::string* why) override;
    int Write(const void* data, int length) override;
    bool WaitInput(uint32_t timeoutMs) override;
    int ReadQueued(void* buffer, int length) override;
    bool Purge() override;
    bool Close() override;
    void Discard() override;
    bool IsOpen() const override { return m_socket.IsOpen(); }
    bool Broken() const override { return m_socket.Broken(); }
    bool CheckLine() override { return m_socket.CheckLine(); }
    const std::string& Name() const override { return m_url.text; }

protected:
    // After the connection is made, before the line counts as open: what the
    // kind of line must settle with the server, by `deadlineMs`. Raw: nothing.
    virtual bool Settle(const LineSettings& settings, uint64_t deadlineMs, std::string* why);
    // Bytes received from the server; the raw kind queues them as they are.
    virtual void Take(const char* bytes, int length) { m_input.append(bytes, static_cast<size_t>(length)); }
    // The data bytes to send as the server wants them; raw: as they are.
    virtual int Send(const void* data, int length) { return m_socket.Write(data, length); }
    // Asks the server to drop what it holds from the device (raw: it cannot be asked).
    virtual void PurgeServer() {}
    // Forgets per-session state when the connection goes.
    virtual void Reset() {}

    // Drops the data bytes the server sends until it has been quiet for
    // kSettleQuietMs, for no longer than kSettleLimitMs nor past `deadlineMs`.
    void DrainUntilQuiet(uint64_t deadlineMs);
    // Takes what the socket holds now into Take; false when the line failed.
    bool Pull();
    // Waits up to `deadlineMs` for more bytes from the server and takes them; false on timeout or failure.
    bool PullUntil(uint64_t deadlineMs);

    platform::SocketHandle m_socket;
    std::string m_input;  // data bytes received, not yet read

private:
    LineUrl m_url;
    uint32_t m_nBackoffMs = 0;
    uint64_t m_nNextTryMs = 0;
    std::string m_sLastWhy;
};

}  // namespace varnex
