#include "comm/lines/TcpLine.h"

#include <cstring>

#include "platform/Clock.h"

namespace varnex {
namespace {
// Bytes taken from the socket at a time.
constexpr int kChunk = 4096;
}  // namespace

TcpLine::TcpLine(const LineUrl& url) : m_url(url) {}

bool TcpLine::Settle(const LineSettings&, uint64_t, std::string*) { return true; }

bool TcpLine::Open(const LineSettings& settings, std::string* why) {
    if (m_socket.IsOpen()) Discard();
    const uint64_t now = platform::MonotonicMs();
    if (m_nBackoffMs != 0 && now < m_nNextTryMs) {
        // Too soon after a failed try: the same reason, without a new try.
        if (why) *why = m_sLastWhy;
        return false;
    }
    std::string reason;
    const uint64_t deadline = now + kOpenLimitMs;
    bool ok = m_socket.Connect(m_url.host.c_str(), m_url.port, kOpenLimitMs, &reason);
    if (ok) {
        m_input.clear();
        Reset();
        ok = Settle(settings, deadline, &reason);
        if (ok) DrainUntilQuiet(deadline);
        if (!ok) Discard();
    }
    if (ok) {
        m_nBackoffMs = 0;
        m_sLastWhy.clear();
        return true;
    }
    m_sLastWhy = m_url.text + ": " + reason;
    m_nBackoffMs = m_nBackoffMs == 0 ? kFirstBackoffMs
                                     : (m_nBackoffMs >= kMaxBackoffMs / 2 ? kMaxBackoffMs : 2 * m_nBackoffMs);
    m_nNextTryMs = platform::MonotonicMs() + m_nBackoffMs;
    if (why) *why = m_sLastWhy;
    return false;
}

void TcpLine::DrainUntilQuiet(uint64_t deadlineMs) {
    const uint64_t start = platform::MonotonicMs();
    const uint64_t limit = start + kSettleLimitMs < deadlineMs ? start + kSettleLimitMs : deadlineMs;
    uint64_t lastData = start;
    for (;;) {
        m_input.clear();
        const uint64_t now = platform::MonotonicMs();
        const uint64_t quietAt = lastData + kSettleQuietMs;
        if (now >= quietAt || now >= limit) return;
        const uint64_t until = quietAt < limit ? quietAt : limit;
        // A connection the server closed has nothing more to drain: the
        // next exchange finds it gone.
        if (!m_socket.WaitInput(static_cast<uint32_t>(until - now))) {
            if (m_socket.Broken()) return;
            continue;
        }
        if (!Pull()) return;
        // The server's own commands (telnet) are not the device's bytes.
        if (!m_input.empty()) lastData = platform::MonotonicMs();
    }
}

int TcpLine::Write(const void* data, int length) {
    if (!m_socket.IsOpen() || length < 0 || (data == nullptr && length > 0)) return -1;
    if (length == 0) return 0;
    return Send(data, length) < 0 ? -1 : length;
}

bool TcpLine::Pull() {
    char chunk[kChunk];
    for (;;) {
        int n = m_socket.ReadQueued(chunk, kChunk);
        if (n < 0) return false;
        if (n == 0) return true;
        Take(chunk, n);
        if (n < kChunk) return true;
    }
}

bool TcpLine::PullUntil(uint64_t deadlineMs) {
    const uint64_t now = platform::MonotonicMs();
    if (now >= deadlineMs) return false;
    if (!m_socket.WaitInput(static_cast<uint32_t>(deadlineMs - now))) return false;
    return Pull();
}

bool TcpLine::WaitInput(uint32_t timeoutMs) {
    if (!m_socket.IsOpen()) return false;
    if (!m_input.empty()) return true;
    // Bytes from the server may all be its own (telnet commands): wait on.
    const uint64_t deadline = platform::MonotonicMs() + timeoutMs;
    for (;;) {
        const uint64_t now = platform::MonotonicMs();
        const uint32_t left = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
        if (!m_socket.WaitInput(left) || !Pull()) return !m_input.empty();
        if (!m_input.empty()) return true;
        if (left == 0) return false;
    }
}

int TcpLine::ReadQueued(void* buffer, int length) {
    if (!m_socket.IsOpen() || buffer == nullptr || length < 0) return -1;
    const bool pulled = Pull();
    if (m_input.empty()) return pulled ? 0 : -1;
    const size_t n = m_input.size() < static_cast<size_t>(length) ? m_input.size() : static_cast<size_t>(length);
    std::memcpy(buffer, m_input.data(), n);
    m_input.erase(0, n);
    return static_cast<int>(n);
}

bool TcpLine::Purge() {
    if (!m_socket.IsOpen()) return false;
    // What has come is dropped; what the server still holds it drops itself
    // where it can be asked to.
    const bool pulled = Pull();
    m_input.clear();
    if (pulled) PurgeServer();
    return pulled;
}

bool TcpLine::Close() {
    m_input.clear();
    return m_socket.Close();
}

void TcpLine::Discard() {
    m_input.clear();
    m_socket.Discard();
}

}  // namespace varnex
