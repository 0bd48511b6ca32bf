// A UPS behind a monitoring adapter that answers short command lines with a
// text line: each section's "SendCmd" and a CR go out, the answer is kept for
// the signal's answer group (group 1 "cmd-1".."cmd-13", polled by "cmd-1"
// and "cmd-7"; group 2 "cmd-14".."cmd-18", polled by "cmd-14"). The bus
// address plays no part.
#pragma once
#include "drivers/TextLineDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CUpsMonitorLan : public CTextLineDriver<CUpsMonitorLan, ResponseCache<2, 1, 256>> {
public:
    explicit CUpsMonitorLan(const InitArgs& args);

    int Read(const DriverArgs& args);

    static TextDriverProfile MakeProfile();
};

}  // namespace varnex
