// The second battery monitoring unit, on "Battery2000.ini": YD/T 1363.3
// frames, VER "20", CID1 "46", CID2 "41" with the command in INFO, up to 20
// units on a line. Two cached answers per address sharing one time stamp:
// cmd-1 to cmd-46 (cmd-3 always polls) and cmd-47 to cmd-82 (cmd-49 always
// polls; cmd-82 never does). A read that finds no open port logs it.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CBatteryAdu2000 : public CYdtGroupDriver<CBatteryAdu2000, ResponseCache<2, 20, 500>> {
public:
    explicit CBatteryAdu2000(const InitArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
