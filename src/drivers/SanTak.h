// The command-line UPS: each section's "SendCmd" and a CR go out as the
// request, the text line that comes back is kept for the signal's answer
// group. "cmd-1" and "cmd-14" always poll; the other signals of their groups
// ("cmd-2".."cmd-13", "cmd-15".."cmd-19") decode from the group's last answer.
// The set of "cmd-20" only flushes the line. The bus address plays no part in
// reads.
#pragma once
#include "drivers/TextLineDriver.h"

namespace varnex {

// Any thread may call Read and Set, also at once: the port guard lets one
// exchange through and refuses the others as busy, and the answer cache has its
// own lock.
class CSanTak : public CTextLineDriver<CSanTak, ResponseCache<2, 1, 256>> {
public:
    explicit CSanTak(const InitArgs& args);

    int Read(const DriverArgs& args);
    int Set(const DriverArgs& args);

    static TextDriverProfile MakeProfile();
};

}  // namespace varnex
