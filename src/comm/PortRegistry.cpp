#include "comm/PortRegistry.h"

#include <mutex>

#include "platform/Lasting.h"

namespace varnex {
namespace {

struct Registry {
    std::mutex lock;
    bool held[256] = {};
};

// Never destroyed: a host's exit handler may still open or close a port.
Registry& TheRegistry() {
    static Lasting<Registry> registry;
    return registry.Get();
}

}  // namespace

bool ClaimPort(unsigned number) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    unsigned i = number & 0xFFu;
    if (registry.held[i]) return false;
    registry.held[i] = true;
    return true;
}

void ReleasePort(unsigned number) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    registry.held[number & 0xFFu] = false;
}

}  // namespace varnex
