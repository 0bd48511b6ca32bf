/*
 * Records the held lines behind one mutex, so that testing a claim and taking it are one step. A
 * number has a flag plus a platform hold, while a named line is an identity string in a set and is
 * held within this process only. A release does not check who calls it, so only the holder of a
 * successful claim may make it.
 */
#include "comm/PortRegistry.h"

#include <cstdint>
#include <mutex>
#include <set>

#include "platform/NeverDestroyed.h"
#include "platform/PortClaim.h"

namespace varnex {
namespace {

struct Registry {
    std::mutex lock;
    bool held[256] = {};
    intptr_t across[256] = {};  // the hold that other processes see
    std::set<std::string> lines;  // held by what they are
};

// Never destroyed: a host's exit handler may still open or close a port.
Registry& TheRegistry() {
    static NeverDestroyed<Registry> registry;
    return registry.Get();
}

}  // namespace

bool ClaimPort(unsigned number) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    unsigned i = number & 0xFFu;
    if (registry.held[i]) return false;
    // The flag is set only after this succeeds, so a refusal leaves the number free here for a
    // later try.
    if (!platform::ClaimPortAcrossProcesses(i, &registry.across[i])) return false;
    registry.held[i] = true;
    return true;
}

void ReleasePort(unsigned number) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    const unsigned i = number & 0xFFu;
    if (!registry.held[i]) return;
    platform::ReleasePortAcrossProcesses(registry.across[i]);
    registry.across[i] = 0;
    registry.held[i] = false;
}

bool ClaimLine(const std::string& identity) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    return registry.lines.insert(identity).second;
}

void ReleaseLine(const std::string& identity) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    registry.lines.erase(identity);
}

}  // namespace varnex
