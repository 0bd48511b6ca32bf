// The port guard: one exchange at a time on a driver's port. Taking it is one
// atomic step and never waits; a second exchange fails at once as busy.
#pragma once
#include <atomic>
#include <cstdint>

namespace varnex {

// The texts the fatal report gives of a driver's guard: where the driver
// creates and closes it, in its own words.
struct GuardReportTexts {
    const char* unit;        // the driver's source unit, e.g. ".\\BatteryAdu.cpp"
    int createLine;
    const char* createCall;  // "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)"
    int closeLine;
    const char* closeCall;   // "CloseHandle(m_hSemComm)"
};

// Any thread may call TryTake and Busy; Release only the thread that took it.
class PortGuard {
public:
    explicit PortGuard(const GuardReportTexts& texts);
    ~PortGuard();
    PortGuard(const PortGuard&) = delete;
    PortGuard& operator=(const PortGuard&) = delete;

    // True when the port was free and is now taken by the caller.
    bool TryTake();
    // Frees the port; only the holder calls it.
    void Release();
    bool Busy() const { return m_bBusy.load(); }

private:
    const GuardReportTexts& m_texts;
    std::atomic<bool> m_bBusy{false};
    intptr_t m_hEvent = 0;
};

// Holds the guard for one scope when it could be taken, and frees it on every exit.
// Lives on the stack of the one thread whose exchange it guards.
class GuardHolder {
public:
    explicit GuardHolder(PortGuard& guard) : m_guard(guard), m_bTaken(guard.TryTake()) {}
    ~GuardHolder() {
        if (m_bTaken) m_guard.Release();
    }
    GuardHolder(const GuardHolder&) = delete;
    GuardHolder& operator=(const GuardHolder&) = delete;
    bool Taken() const { return m_bTaken; }

private:
    PortGuard& m_guard;
    bool m_bTaken;
};

}  // namespace varnex
