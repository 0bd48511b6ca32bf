#include "comm/PortRegistry.h"

#include <mutex>

namespace varnex {
namespace {
std::mutex g_lock;
bool g_held[256];
}  // namespace

bool ClaimPort(unsigned number) {
    std::lock_guard<std::mutex> lock(g_lock);
    unsigned i = number & 0xFFu;
    if (g_held[i]) return false;
    g_held[i] = true;
    return true;
}

void ReleasePort(unsigned number) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_held[number & 0xFFu] = false;
}

}  // namespace varnex
