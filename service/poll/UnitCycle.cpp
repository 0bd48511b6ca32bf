#include "service/poll/UnitCycle.h"

#include "comm/ReturnCodes.h"

namespace varnex::catalog {

using service::Reading;

bool ReadUnitCycle(const std::vector<SignalInfo>& order, const ReadOne& read, const TakeRead& take,
                   const Stopped& stopped) {
    bool silent = false;
    int silentCode = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (stopped && stopped()) break;
        CycleRead result;
        result.info = &order[i];
        Reading& r = result.reading;
        r.signal = order[i].signal;
        if (silent) {
            r.code = silentCode;
            result.skipped = true;
        } else {
            r.code = read(order[i].signal, &r.value, &result.report);
            if (i == 0 && r.code == kNothingReceived) {
                silent = true;
                silentCode = r.code;
            }
        }
        take(result);
    }
    return !silent;
}

}  // namespace varnex::catalog
