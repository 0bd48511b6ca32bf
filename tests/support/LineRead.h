// What one read did on a simulated line, told by the line's own counts and
// the simulator's clock rather than by how long the caller waited: how many
// requests it sent, how many bytes the unit sent back meanwhile, and when it
// ended against the answer's last byte and the answer window.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "comm/SerialPort.h"
#include "sim/PtyServer.h"

namespace varnex::test {

// Not thread-safe: the thread that makes the read; the server it watches may
// serve meanwhile.
class LineRead {
public:
    // Taken just before the read.
    explicit LineRead(const sim::PtyServer& server)
        : m_server(server), m_served(server.RequestsServed()), m_sent(server.BytesSent()) {}

    // Taken as the read returns.
    void End() { m_end = std::chrono::steady_clock::now(); }

    uint64_t Requests() const { return m_server.RequestsServed() - m_served; }
    uint64_t BytesSent() const { return m_server.BytesSent() - m_sent; }

    // The read sent one request and ended as soon as its answer was whole:
    // after the answer's last byte went out (so it took all of it), and
    // before the answer window, counted from when the unit took the request,
    // closed. A read that waits the window out cannot end before it closes;
    // one that ends at the answer ends with the answer, however loaded the
    // machine is. (The unit's last write must hold the answer's last byte:
    // no trailing bytes in a piece of their own.)
    ::testing::AssertionResult EndedAtTheAnswer() const {
        if (Requests() != 1) return ::testing::AssertionFailure() << Requests() << " requests, not one";
        if (BytesSent() == 0) return ::testing::AssertionFailure() << "the unit sent nothing";
        const auto lastByte = m_server.LastSentAt();
        const auto windowEnd = m_server.LastRequestAt() + std::chrono::milliseconds(CSerialPort::kAnswerWindowMs);
        if (m_end < lastByte)
            return ::testing::AssertionFailure()
                   << "the read ended " << Ms(lastByte - m_end) << " ms before the answer's last byte went out";
        if (m_end >= windowEnd)
            return ::testing::AssertionFailure()
                   << "the read ended " << Ms(m_end - lastByte) << " ms after the answer's last byte, "
                   << "when the answer window had closed";
        return ::testing::AssertionSuccess();
    }

private:
    static long long Ms(std::chrono::steady_clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }

    const sim::PtyServer& m_server;
    uint64_t m_served;
    uint64_t m_sent;
    std::chrono::steady_clock::time_point m_end{};
};

// Until a unit that talks by itself has had a turn since the call began
// (PtyServer::UnpromptedTurns): every message it made before the call is then
// on the line. False only when no turn comes in a time no test runs for.
inline bool WaitForATurn(const sim::PtyServer& server) {
    const uint64_t from = server.UnpromptedTurns();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.UnpromptedTurns() <= from) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace varnex::test
