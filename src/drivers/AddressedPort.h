// The first step of every read and set of a driver that keeps one cache slot
// per bus address: the port and the slot the call is for.
#pragma once
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"

namespace varnex {

// The open port numbered `args.port`, with the slot of `args.address` (one per
// address 1..slots) in *slot; null when there is no such port or no such slot.
CSerialPort* FindAddressedPort(const CDeviceBase& base, const DriverArgs& args, int slots,
                               int* slot);

}  // namespace varnex
