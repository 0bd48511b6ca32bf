// The UPS that sends its status line by itself: a poll writes nothing and
// takes what the unit has sent, up to the end of a line, as the answer of the
// signal's answer group (group 1 "cmd-1".."cmd-13", group 2 "cmd-14".."cmd-18",
// group 3 "cmd-19".."cmd-28"). "cmd-11", "cmd-14" and "cmd-22" always
// listen; the others while their group's answer is empty ("cmd-27" and
// "cmd-28" never do), and "cmd-1" also while group 3's is. The bus address
// plays no part.
#pragma once
#include "drivers/TextLineDriver.h"

namespace varnex {

// Any thread may call Read, also at once: the port guard lets one exchange
// through and refuses the others as busy, and the answer cache has its own
// lock.
class CSanTak_QiXiangJu : public CTextLineDriver<CSanTak_QiXiangJu, ResponseCache<3, 1, 256>> {
public:
    explicit CSanTak_QiXiangJu(const InitArgs& args);

    int Read(const DriverArgs& args);

    static TextDriverProfile MakeProfile();
};

}  // namespace varnex
