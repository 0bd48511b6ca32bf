// A UPS on YD/T 1363.3 frames, VER "11", CID1 "2A", up to 20 units on a line.
// The six-group design of the "Paradigmups.ini" type with 134 signals, the
// decoder named by the command table, answers that never go stale, its own
// check order and codes, and no log.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CUpsHipulse : public CYdtGroupDriver<CUpsHipulse, ResponseCache<6, 20, 256>> {
public:
    explicit CUpsHipulse(const InitArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
