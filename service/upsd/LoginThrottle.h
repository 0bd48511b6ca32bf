// Failed logins counted per peer address. After each failure the peer's
// credentials are not checked for a while (the first delay, doubled at each
// further failure up to the longest): a guess made in that time is refused
// without being tried, whichever connection of the peer makes it. A peer
// with no failure for a long while is forgotten. One thread at a time: the
// sessions of a listener's several threads hold their context's login lock
// from Barred to Failed.
#pragma once
#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace varnex::upsd {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    LoginThrottle(int firstDelayMs, int longestDelayMs);

    // True while the peer's credentials are not to be checked; `remaining`
    // then holds how long that lasts. A refusal in that time is counted.
    bool Barred(const std::string& peer, Clock::time_point now, std::chrono::milliseconds* remaining);
    // A check that failed. The delay now in force, the failures counted for
    // the peer, and the guesses refused unchecked since its last failure.
    struct Failure {
        std::chrono::milliseconds delay{0};
        int failures = 0;
        int refusedUnchecked = 0;
    };
    Failure Failed(const std::string& peer, Clock::time_point now);

    std::size_t PeersKept() const { return m_peers.size(); }

private:
    struct Peer {
        int failures = 0;
        int refusedUnchecked = 0;
        Clock::time_point barredUntil;
        Clock::time_point lastFailure;
    };
    void Forget(Clock::time_point now);

    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_longest;
    std::map<std::string, Peer> m_peers;
};

}  // namespace varnex::upsd
