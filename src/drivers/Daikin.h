// The precision air-conditioner on "daikin.ini": YD/T 1363.3 frames, VER
// "20", CID1 "60", up to 20 units on a line. Three cached answers per
// address: cmd-1 (its own, decoded with the section's bit range), cmd-2 to
// cmd-7, cmd-8; cmd-1, cmd-2 and cmd-8 always poll. Its set command "cmd-9"
// sends one remote-control frame carrying two characters of `value` and
// flushes the line after the unit's reply, which is not examined.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read and Set, also at once: the port guard lets one
// exchange through and refuses the others as busy, and the answer cache has its
// own lock.
class CDaikin : public CYdtGroupDriver<CDaikin, ResponseCache<3, 20, 256>, ReadBitCommandEntry> {
public:
    explicit CDaikin(const InitArgs& args);
    // 0, or -1 for no port, an address outside 1 to 20, or a "cmd-9" that
    // cannot be sent (no command code, fewer than two characters of value).
    int Set(const DriverArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
