// The air-conditioner on "m84c5z.ini": YD/T 1363.3 frames, VER "20", CID1
// "40", every request with INFO "FF", up to 20 units on a line. Three cached
// answers per address: cmd-1 to cmd-13 (decoded with the sections' bit
// ranges; cmd-1 and cmd-3 always poll), cmd-14 to cmd-16 (cmd-14 and cmd-15
// always poll), cmd-17 to cmd-28 (cmd-17 always polls). No set operation.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CM84c5z : public CYdtGroupDriver<CM84c5z, ResponseCache<3, 20, 256>, ReadBitCommandEntry> {
public:
    explicit CM84c5z(const InitArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
