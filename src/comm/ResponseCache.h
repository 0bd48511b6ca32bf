// The answer cache of a driver: per answer group and address slot the last
// answer that passed every check and the time it was stored, so that each
// group's answer goes stale on its own age (a unit that refuses one group
// while answering the others never keeps the refused group's answer alive).
// A driver whose answers do not depend on the address keeps one slot
// (Slots = 1) for the whole object. With each answer goes a key of the
// request it answers, for a slot that the answers of several requests share.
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

#include "comm/ReadReport.h"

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

// Any thread may use it while it holds Lock(); unlocked, only its maker and
// destroyer, while no read runs.
template <int Groups, int Slots, int Size>
struct ResponseCache {
    static constexpr int kGroups = Groups;
    static constexpr int kSlots = Slots;
    static constexpr int kSize = Size;

    char m_szAnswer[Groups][Slots][Size];
    uint64_t m_nPollTick[Groups][Slots];
    bool m_bPolled[Groups][Slots];
    int m_nValid[Groups][Slots];
    uint32_t m_nAsked[Groups][Slots];  // the key of the request the answer answers (0: none given)
    // Per slot, the newest stamp of any group: the freshness of a signal that
    // belongs to no group (it decodes nothing, but still fails once the unit
    // has not answered for the limit).
    uint64_t m_nSlotTick[Slots];
    bool m_bSlotPolled[Slots];
    int m_nSlotValid[Slots];

    ResponseCache() { Clear(); }
    ResponseCache(const ResponseCache&) = delete;
    ResponseCache& operator=(const ResponseCache&) = delete;

    // Held around each look at the cache and each change of it.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(m_lock); }

    void Clear() {
        std::memset(m_szAnswer, 0, sizeof m_szAnswer);
        for (int g = 0; g < Groups; ++g)
            for (int s = 0; s < Slots; ++s) {
                m_nPollTick[g][s] = 0;
                m_bPolled[g][s] = false;
                m_nValid[g][s] = 1;
                m_nAsked[g][s] = 0;
            }
        for (int s = 0; s < Slots; ++s) {
            m_nSlotTick[s] = 0;
            m_bSlotPolled[s] = false;
            m_nSlotValid[s] = 1;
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
    // The key of the request the group's answer answers (out of range: nothing).
    void SetAsked(int group, int slot, uint32_t key) {
        if (InRange(group, slot)) m_nAsked[group][slot] = key;
    }
    uint32_t Asked(int group, int slot) const { return InRange(group, slot) ? m_nAsked[group][slot] : 0; }
    // The time of a good answer of one group (out of range: nothing).
    void Stamp(int group, int slot, uint64_t nowMs) {
        if (!InRange(group, slot)) return;
        m_nPollTick[group][slot] = nowMs;
        m_bPolled[group][slot] = true;
        m_nSlotTick[slot] = nowMs;
        m_bSlotPolled[slot] = true;
    }
    // Every group of the slot at once (a reply that counts for the whole unit).
    void StampAll(int slot, uint64_t nowMs) {
        for (int g = 0; g < Groups; ++g) Stamp(g, slot, nowMs);
    }
    // Applies the freshness rule to one group's answer; true when it may be
    // served. A signal of no group (-1) goes by the slot's newest stamp.
    bool Fresh(int group, int slot, uint64_t nowMs, uint64_t limitMs) {
        if (slot < 0 || slot >= Slots) return false;
        if (group < 0 || group >= Groups) {
            m_nSlotValid[slot] = ApplyFreshness(m_bSlotPolled[slot], m_nSlotTick[slot], nowMs,
                                                limitMs, m_nSlotValid[slot]);
            return m_nSlotValid[slot] != 0;
        }
        m_nValid[group][slot] = ApplyFreshness(m_bPolled[group][slot], m_nPollTick[group][slot],
                                               nowMs, limitMs, m_nValid[group][slot]);
        return m_nValid[group][slot] != 0;
    }
    // True with the answer's age when the group's answer came off the line.
    bool Age(int group, int slot, uint64_t nowMs, uint64_t* ageMs) const {
        if (!InRange(group, slot) || !m_bPolled[group][slot]) return false;
        const uint64_t t = m_nPollTick[group][slot];
        *ageMs = nowMs >= t ? nowMs - t : 0;
        return true;
    }
    // Notes in `report` (when given) that the read decodes this group's answer.
    void ReportServe(ReadReport* report, int group, int slot, uint64_t nowMs) const {
        uint64_t age = 0;
        const bool timed = Age(group, slot, nowMs, &age);
        ReportServed(report, timed, age);
    }

private:
    static bool InRange(int group, int slot) {
        return group >= 0 && group < Groups && slot >= 0 && slot < Slots;
    }
    mutable std::mutex m_lock;
};

// One read's hold on a cache. A look (does the read poll?) takes the lock
// and lets it go; Keep() takes it for the store of a polled answer and keeps
// it to the end of the read, so the read serves (freshness, decode) the
// answer it asked for, even when another read's poll, with a request of its
// own into the same slot, is on its way. A read that did not poll takes it
// with Keep() for its serve. The store comes after the answer is read: the
// lock is never held during an exchange.
// Lives on the stack of one read and is used by that read's thread only; holds
// of other threads on the same cache take turns at its lock.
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
