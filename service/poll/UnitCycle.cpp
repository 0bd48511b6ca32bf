/*
 * Reads one unit's signals in turn and hands each outcome to `take` before the next read starts.
 */
#include "service/poll/UnitCycle.h"

#include "comm/ReturnCodes.h"

namespace varnex::catalog {

using service::Reading;

bool ReadUnitCycle(const std::vector<SignalInfo>& order, const ReadOne& read, const TakeRead& take,
                   const Stopped& stopped, const std::vector<size_t>* only) {
    bool silent = false;
    int silentCode = 0;
    const size_t count = only != nullptr ? only->size() : order.size();
    for (size_t n = 0; n < count; ++n) {
        if (stopped && stopped()) break;
        const SignalInfo& info = order[only != nullptr ? (*only)[n] : n];
        CycleRead result;
        result.info = &info;
        Reading& r = result.reading;
        r.signal = info.signal;
        if (silent) {
            r.code = silentCode;
            result.skipped = true;
        } else {
            r.code = read(info.signal, &r.value, &result.report);
            // `n` counts reads, not places in `order`, so with `only` the first listed signal
            // decides. The same code on a later read is just that signal's result.
            if (n == 0 && r.code == kNothingReceived) {
                silent = true;
                silentCode = r.code;
            }
        }
        take(result);
    }
    // Also true when the cycle had no signals or was stopped before its first read.
    return !silent;
}

}  // namespace varnex::catalog
