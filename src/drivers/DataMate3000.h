// The precision air-conditioner on "dme3000.ini": YD/T 1363.3 frames, VER
// "21", CID1 "60", up to 20 units on a line. Five cached answers per
// address; the answer to "cmd-4" is stored in the first two (and decoded
// from the second), the fifth decodes with the sections' bit ranges. A
// refused command's RTN is handed back as the result. Its set command
// "cmd-44" sends one remote-control frame carrying two characters of
// `value` and reads the unit's reply, which is not examined.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read and Set, also at once: the port guard lets one
// exchange through and refuses the others as busy, and the answer cache has its
// own lock.
class CDataMate3000
    : public CYdtGroupDriver<CDataMate3000, ResponseCache<5, 20, 256>, ReadBitCommandEntry> {
public:
    explicit CDataMate3000(const InitArgs& args);
    // 0, or -1 for no port, an address outside 1 to 20, or a "cmd-44" that
    // cannot be sent (no command code, fewer than two characters of value).
    int Set(const DriverArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
