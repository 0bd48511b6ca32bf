// A UPS on YD/T 1363.3 frames, VER "17", CID1 "2A", requests with INFO "01".
// Ten answer groups, one cached answer per group for the whole line whatever
// the address (the address only goes into the request); the first signal of
// each group always polls. A refused RTN is handed back as a number.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CUL33 : public CYdtGroupDriver<CUL33, ResponseCache<10, 1, 255>> {
public:
    explicit CUL33(const InitArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
