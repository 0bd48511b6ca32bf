// A UPS polled with short text commands (at most three characters and a CR)
// that answers with a text line; a signal's value is the raw characters at a
// fixed place of its group's last answer. Five answer groups, each polled by
// its first signal ("cmd-1", "cmd-14", "cmd-20", "cmd-32", "cmd-34"); every
// read polls while any group has no answer yet. The bus address plays no part.
#pragma once
#include "drivers/TextLineDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CUpsKeHua : public CTextLineDriver<CUpsKeHua, ResponseCache<5, 1, 256>> {
public:
    explicit CUpsKeHua(const InitArgs& args);

    int Read(const DriverArgs& args);

    static TextDriverProfile MakeProfile();
    // The first three characters of "SendCmd" and a CR.
    static TextRequest BuildRequest(const CommandEntry& entry);
};

}  // namespace varnex
