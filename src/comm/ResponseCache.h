// The answer cache of a driver: per answer group and address slot the last
// answer that passed every check, and per slot the time of the last good poll
// (one stamp shared by all groups of the slot). A driver whose answers do not
// depend on the address keeps one slot (Slots = 1) for the whole object.
//
// The cache has a short lock of its own, separate from the port guard: every
// look at it (empty? fresh? decode) and every change (store and stamp) runs
// under Lock(), so a read never sees half of a new answer. The lock is never
// held during an exchange, so a cache read never waits for the line. A read
// goes through a CacheHold, which keeps the lock from its store to its decode.
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>

namespace varnex {

// The freshness rule with limit L: older than L makes the slot stale, younger
// than L fresh, exactly L or never polled leaves the flag as it was.
inline int ApplyFreshness(bool polled, uint64_t pollMs, uint64_t nowMs, uint64_t limitMs,
                          int valid) {
    if (!polled) return valid;
    uint64_t age = nowMs >= pollMs ? nowMs - pollMs : 0;
    if (age > limitMs) return 0;
    if (age < limitMs) return 1;
    return valid;
}

// The slot of a bus address 1..slots, or -1.
inline int SlotOfAddress(int address, int slots) {
    return (address >= 1 && address <= slots) ? address - 1 : -1;
}

template <int Groups, int Slots, int Size>
struct ResponseCache {
    static constexpr int kGroups = Groups;
    static constexpr int kSlots = Slots;
    static constexpr int kSize = Size;

    char m_szAnswer[Groups][Slots][Size];
    uint64_t m_nPollTick[Slots];
    bool m_bPolled[Slots];
    int m_nValid[Slots];

    ResponseCache() { Clear(); }
    ResponseCache(const ResponseCache&) = delete;
    ResponseCache& operator=(const ResponseCache&) = delete;

    // Held around each look at the cache and each change of it.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(m_lock); }

    void Clear() {
        std::memset(m_szAnswer, 0, sizeof m_szAnswer);
        for (int s = 0; s < Slots; ++s) {
            m_nPollTick[s] = 0;
            m_bPolled[s] = false;
            m_nValid[s] = 1;
        }
    }
    bool Empty(int group, int slot) const { return m_szAnswer[group][slot][0] == '\0'; }
    const char* Answer(int group, int slot) const { return m_szAnswer[group][slot]; }
    // Copies up to Size bytes of the answer and pads the rest with NUL.
    void Store(int group, int slot, const char* data, int length) {
        char* dst = m_szAnswer[group][slot];
        int n = length < 0 ? 0 : (length > Size ? Size : length);
        std::memcpy(dst, data, static_cast<size_t>(n));
        std::memset(dst + n, 0, static_cast<size_t>(Size - n));
    }
    void Stamp(int slot, uint64_t nowMs) {
        m_nPollTick[slot] = nowMs;
        m_bPolled[slot] = true;
    }
    // Applies the freshness rule; true when the slot may be served.
    bool Fresh(int slot, uint64_t nowMs, uint64_t limitMs) {
        m_nValid[slot] = ApplyFreshness(m_bPolled[slot], m_nPollTick[slot], nowMs, limitMs,
                                        m_nValid[slot]);
        return m_nValid[slot] != 0;
    }

private:
    mutable std::mutex m_lock;
};

// One read's hold on a cache. A look (does the read poll?) takes the lock
// and lets it go; Keep() takes it for the store of a polled answer and keeps
// it to the end of the read, so the read serves (freshness, decode) the
// answer it asked for, even when another read's poll, with a request of its
// own into the same slot, is on its way. A read that did not poll takes it
// with Keep() for its serve. The store comes after the answer is read: the
// lock is never held during an exchange.
template <class Cache>
class CacheHold {
public:
    explicit CacheHold(Cache& cache) : m_cache(cache) {}
    CacheHold(const CacheHold&) = delete;
    CacheHold& operator=(const CacheHold&) = delete;

    // Runs fn(cache) under the lock, and lets the lock go.
    template <class Fn>
    auto Look(Fn&& fn) const {
        auto lock = m_cache.Lock();
        return fn(static_cast<const Cache&>(m_cache));
    }
    // The cache under the lock, held from now (or from an earlier Keep) until
    // the hold ends.
    Cache& Keep() {
        if (!m_lock.owns_lock()) m_lock = m_cache.Lock();
        return m_cache;
    }

private:
    Cache& m_cache;
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace varnex
