// A UPS of the same dialect as CUpsUH11 (VER "21", CID1 "2A", requests
// without INFO, one cached answer per group for the whole line): seven answer
// groups over a numbering with a gap ("cmd-60" to "cmd-72" belong to none)
// and the common return codes.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CUpsUH31 : public CYdtGroupDriver<CUpsUH31, ResponseCache<7, 1, 256>> {
public:
    explicit CUpsUH31(const InitArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
