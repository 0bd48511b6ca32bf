// What the serial and the socket handle share: the system's handle of one
// line and whether the line was found gone. An operation that finds the line
// gone (an unplugged adapter, a hung-up terminal, a peer that closed, a
// handle the system no longer knows) marks it; opening the line and
// forgetting it clear the mark. A gone line has no input. One thread at a
// time uses a handle.
#pragma once
#include <cstdint>

namespace varnex::platform {

class LineHandle {
public:
    LineHandle(const LineHandle&) = delete;
    LineHandle& operator=(const LineHandle&) = delete;

    bool IsOpen() const { return m_handle != kInvalid; }
    // True once an operation found the line gone; opening clears it.
    bool Broken() const { return m_bBroken; }

protected:
    static constexpr intptr_t kInvalid = -1;

    LineHandle() = default;
    ~LineHandle() = default;

    // A line just opened on `handle`: nothing is known against it.
    void Opened(intptr_t handle) {
        m_handle = handle;
        m_bBroken = false;
    }
    // The handle is closed, or not valid any more: forgotten.
    void Forget() {
        m_handle = kInvalid;
        m_bBroken = false;
    }
    // Marks the line gone when `gone`; gives `gone`.
    bool MarkGoneIf(bool gone) {
        if (gone) m_bBroken = true;
        return gone;
    }

    intptr_t m_handle = kInvalid;
    bool m_bBroken = false;
};

}  // namespace varnex::platform
