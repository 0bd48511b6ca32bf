// The lines this process holds. Some systems let a serial port be opened twice
// (Wine does, so do some virtual-port drivers); this registry refuses it,
// within the process and, through the platform's claim, across processes.
// A line opened by a port number is held by that number; one opened by what
// it is (a device path or a line URL) by that (see LineIdentity).
#pragma once
#include <string>

namespace varnex {

// True when `number` (0 to 255) was free and is now held.
bool ClaimPort(unsigned number);
void ReleasePort(unsigned number);

// True when no instance of this process held the line `identity` and it is now held.
bool ClaimLine(const std::string& identity);
void ReleaseLine(const std::string& identity);

}  // namespace varnex
