#include "host/TypeLayout.h"

namespace varnex {

int AnswerGroupOf(const TypeLayout& layout, int number) {
    if (layout.groupOfSignal != nullptr) return number > 0 ? layout.groupOfSignal(number) : -1;
    const int row = GroupOfSignal(layout.groups, layout.groupCount, number);
    if (row < 0) return -1;
    return layout.answerOf != nullptr ? layout.answerOf[row] : row;
}

bool IsPollSignalOf(const TypeLayout& layout, int number) {
    if (layout.groupOfSignal != nullptr) return false;
    return IsPollSignal(layout.groups, layout.groupCount, number);
}

int LastSignalOf(const TypeLayout& layout) {
    if (layout.groupOfSignal != nullptr) {
        int last = 0;
        for (int n = 1; n <= kHighestSignalScanned; ++n)
            if (layout.groupOfSignal(n) >= 0) last = n;
        return last;
    }
    int last = 0;
    for (int g = 0; g < layout.groupCount; ++g) {
        const SignalGroup& group = layout.groups[g];
        const int decoded = group.lastDecoded != 0 ? group.lastDecoded : group.last;
        if (decoded > last) last = decoded;
        for (int k = 0; k < 4 && group.poll[k] != 0; ++k)
            if (group.poll[k] > last) last = group.poll[k];
    }
    return last;
}

}  // namespace varnex
