// A UPS on YD/T 1363.3 frames, VER "21", CID1 "2A", requests without INFO.
// Six answer groups, one cached answer per group for the whole line whatever
// the address (the address only goes into the request); the first signal of
// each group always polls. Its own series of return codes.
#pragma once
#include "drivers/YdtGroupDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CUpsUH11 : public CYdtGroupDriver<CUpsUH11, ResponseCache<6, 1, 256>> {
public:
    // The codes of this type.
    static constexpr int kBusy = 50322;
    static constexpr int kNothingRead = 50323;
    static constexpr int kWriteShort = 50327;
    static constexpr int kChecksumWrong = 60323;
    static constexpr int kRtnRefused = 60324;
    static constexpr int kLengthWrong = 60325;

    explicit CUpsUH11(const InitArgs& args);

    static YdtDriverProfile MakeProfile();
};

}  // namespace varnex
