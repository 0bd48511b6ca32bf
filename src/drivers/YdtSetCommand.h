// The set commands of the YD/T 1363.3 drivers: one frame written under the
// port guard the reads take, and the unit's raw reply.
#pragma once
#include "codec/CommandTable.h"
#include "comm/AnswerRule.h"
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "drivers/YdtGroupReader.h"

namespace varnex {

// One exchange under the guard for a set command: the given request, the
// reply read by `rule` into `reply` (`cap` bytes, may be 0 to only let the
// line settle), not checked. 0 with *n bytes, the busy code (nothing sent),
// or an exchange code. The guard is free again on return.
int ExchangeUnderGuard(const YdtDriverProfile& profile, CSerialPort& port, PortGuard& guard,
                       const DriverArgs& args, const char* request, int length, char* reply,
                       int cap, const AnswerRule& rule, int* n);

// A set command whose one frame carries CID2 from "SendCmd" and two
// characters of the value as INFO, sent for `setSignal` only (any other
// signal: 0, nothing sent). The unit's reply (its CR, or the answer window)
// is waited for under the guard, so that it is not left on the line for the
// next poll to take as its answer, and is not examined. 0, or -1 for no port,
// an address the profile refuses (`slots` cache slots), or a frame that
// cannot be built (no command code, fewer than two characters of value).
int SendValueCommand(const YdtDriverProfile& profile, CDeviceBase& base, PortGuard& guard,
                     int slots, const DriverArgs& args, const CommandEntry& entry, int setSignal);

}  // namespace varnex
