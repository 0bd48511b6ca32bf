// The UPS of the "upsnxr.ini" type: YD/T 1363.3 frames, VER "10", CID1 "2A",
// up to 20 units on a line. Signals cmd-1..cmd-183 fall into seven answer
// groups, each cached per address; one poll signal per group always polls,
// the others poll only while their group's answer of the address is empty.
// The request's form (no INFO, INFO "00" or INFO "0100") follows its CID2.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CUpsNxr : public CYdtGroupDriver<CUpsNxr, ResponseCache<7, 20, 256>> {
public:
    explicit CUpsNxr(const InitArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
