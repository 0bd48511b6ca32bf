/*
 * Turns failed logins of a peer into a growing time during which its guesses are refused. A caller
 * asks Barred first, checks the credentials only if that says no, and reports a wrong guess to
 * Failed, which sets the next delay. Peers age out, or are evicted when the table is full.
 */
#include "service/upsd/LoginThrottle.h"

#include <algorithm>

namespace varnex::upsd {
namespace {

// A peer is forgotten this long after its last failure, and the peers kept
// are bounded, so that a scan of many addresses cannot grow the table.
constexpr auto kForgetAfter = std::chrono::minutes(15);
constexpr std::size_t kMostPeers = 4096;

}  // namespace

LoginThrottle::LoginThrottle(int firstDelayMs, int longestDelayMs)
    : m_first(std::max(0, firstDelayMs)), m_longest(std::max(std::max(0, firstDelayMs), longestDelayMs)) {}

bool LoginThrottle::Barred(const std::string& peer, Clock::time_point now, std::chrono::milliseconds* remaining) {
    auto found = m_peers.find(peer);
    if (found == m_peers.end() || now >= found->second.barredUntil) return false;
    // Counted for the next Failed to report. The cast below drops fractions, so a millisecond is
    // added: 0.4 ms left gives 1, not 0.
    ++found->second.refusedUnchecked;
    *remaining = std::chrono::duration_cast<std::chrono::milliseconds>(found->second.barredUntil - now) +
                 std::chrono::milliseconds(1);
    return true;
}

LoginThrottle::Failure LoginThrottle::Failed(const std::string& peer, Clock::time_point now) {
    // Only a new peer needs room, and it must be made before the lookup below inserts it.
    if (m_peers.size() >= kMostPeers && m_peers.count(peer) == 0) Forget(now);
    Peer& p = m_peers[peer];
    if (p.failures > 0 && now - p.lastFailure > kForgetAfter) p = Peer{};
    ++p.failures;
    std::chrono::milliseconds delay = m_first;
    // With 1000 and 30000 ms, the second failure gives 2000, the fifth 16000, and the sixth 32000,
    // cut to 30000 below. Stopping at the longest delay also keeps the doubling from overflowing.
    for (int k = 1; k < p.failures && delay < m_longest; ++k) delay *= 2;
    delay = std::min(delay, m_longest);
    p.lastFailure = now;
    p.barredUntil = now + delay;
    Failure f;
    f.delay = delay;
    f.failures = p.failures;
    f.refusedUnchecked = p.refusedUnchecked;
    p.refusedUnchecked = 0;
    return f;
}

void LoginThrottle::Forget(Clock::time_point now) {
    for (auto it = m_peers.begin(); it != m_peers.end();)
        it = now - it->second.lastFailure > kForgetAfter && now >= it->second.barredUntil ? m_peers.erase(it)
                                                                                          : std::next(it);
    // Still full: the peer whose last failure is oldest goes.
    while (m_peers.size() >= kMostPeers) {
        auto oldest = std::min_element(m_peers.begin(), m_peers.end(), [](const auto& a, const auto& b) {
            return a.second.lastFailure < b.second.lastFailure;
        });
        m_peers.erase(oldest);
    }
}

}  // namespace varnex::upsd
