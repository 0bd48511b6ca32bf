// A UPS on YD/T 1363.3 frames, VER "26", CID1 "2A", up to 20 units on a line.
// 142 signals in six answer groups, one answer per group and address; the
// first signal of each group always polls. Answers serve for 60 s after the
// address's last good poll; the RTN is handed back as a number; every
// protocol failure is logged.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CParadigmNxV260 : public CYdtGroupDriver<CParadigmNxV260, ResponseCache<6, 20, 255>> {
public:
    explicit CParadigmNxV260(const InitArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
