#include "service/poll/UnitCycle.h"

#include "comm/ReturnCodes.h"

namespace varnex::catalog {

bool ReadUnitCycle(const std::vector<SignalInfo>& order, const ReadOne& read, const TakeRead& take,
                   const Stopped& stopped) {
    bool silent = false;
    int silentCode = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (stopped && stopped()) break;
        CycleRead result;
        result.info = &order[i];
        if (silent) {
            result.code = silentCode;
            result.skipped = true;
        } else {
            result.code = read(order[i].signal, &result.value, &result.report);
            if (i == 0 && result.code == kNothingReceived) {
                silent = true;
                silentCode = result.code;
            }
        }
        take(result);
    }
    return !silent;
}

}  // namespace varnex::catalog
