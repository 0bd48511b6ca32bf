// A driver's answer groups as the tests walk them, taken from the driver's
// own profile: the first and last signal each decodes and its first poll signal.
#pragma once
#include <vector>

#include "drivers/YdtGroupReader.h"

namespace varnex::test {

struct GroupSpan {
    int first, last, poll;
};

inline std::vector<GroupSpan> GroupSpansOf(const YdtDriverProfile& profile) {
    std::vector<GroupSpan> spans;
    for (int g = 0; g < profile.groupCount; ++g) {
        const SignalGroup& group = profile.groups[g];
        spans.push_back({group.first, group.lastDecoded != 0 ? group.lastDecoded : group.last, group.poll[0]});
    }
    return spans;
}

}  // namespace varnex::test
