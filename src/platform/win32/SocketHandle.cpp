// Windows reaches device servers through their vendors' COM redirectors, as
// local COM ports; this build has no network lines of its own. A Winsock
// line takes this file's place.
#include "platform/SocketHandle.h"

namespace varnex::platform {

SocketHandle::~SocketHandle() = default;

bool SocketHandle::Available() { return false; }

bool SocketHandle::Connect(const char*, uint16_t, uint32_t, std::string* why) {
    if (why) *why = "network lines are not built for this platform";
    return false;
}

int SocketHandle::Write(const void*, int) { return -1; }
bool SocketHandle::WaitInput(uint32_t) { return false; }
int SocketHandle::ReadQueued(void*, int) { return -1; }
bool SocketHandle::Close() { return true; }
bool SocketHandle::CheckLine() { return false; }
void SocketHandle::Discard() {}

}  // namespace varnex::platform
