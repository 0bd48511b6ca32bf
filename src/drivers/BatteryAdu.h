// The battery monitoring unit: YD/T 1363.3 frames, VER "20", CID1 "46", up to
// 20 units on a line. One cached answer per address; "cmd-3", "cmd-59" and
// "cmd-61" always poll, every other signal decodes from the cached answer.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CBatteryAdu : public CYdtGroupDriver<CBatteryAdu, ResponseCache<1, 20, 500>> {
public:
    explicit CBatteryAdu(const InitArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
