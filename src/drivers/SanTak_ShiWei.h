// The addressed command-line UPS: the request is the first two characters of
// the section's "SendCmd", a comma, the bus address as two hexadecimal digits
// and a CR ("Q1,0A" CR). The answer line is kept for the signal's answer
// group, one per group whatever the address: group 1 is "cmd-1".."cmd-20" and
// "cmd-31" (polled by "cmd-1" and "cmd-11"), group 2 "cmd-21".."cmd-30"
// (polled by "cmd-21" and "cmd-30").
#pragma once
#include "drivers/TextLineDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CSanTak_ShiWei : public CTextLineDriver<CSanTak_ShiWei, ResponseCache<2, 1, 256>> {
public:
    explicit CSanTak_ShiWei(const InitArgs& args);

    int Read(const DriverArgs& args);

    static TextDriverProfile MakeProfile();
    // The six request bytes for a section at a bus address.
    static TextRequest BuildRequest(const CommandEntry& entry, int address);
};

}  // namespace varnex
