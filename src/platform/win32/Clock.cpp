#include "platform/Clock.h"

#include <windows.h>

namespace varnex::platform {

// GetTickCount64 counts milliseconds since boot and does not wrap.
uint64_t MonotonicMs() { return static_cast<uint64_t>(GetTickCount64()); }

void SleepMs(uint32_t ms) { Sleep(static_cast<DWORD>(ms)); }

void SleepUs(uint64_t us) {
    const uint64_t ms = (us + 999u) / 1000u;
    Sleep(static_cast<DWORD>(ms > 0xFFFFFFFEu ? 0xFFFFFFFEu : ms));
}

}  // namespace varnex::platform
