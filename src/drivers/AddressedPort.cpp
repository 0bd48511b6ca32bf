/*
 * Finds the port first and the cache slot second, returning null if either is missing.
 */
#include "drivers/AddressedPort.h"

#include "comm/ResponseCache.h"

namespace varnex {

CSerialPort* FindAddressedPort(const CDeviceBase& base, const DriverArgs& args, int slots,
                               int* slot) {
    *slot = -1;
    CSerialPort* port = base.FindPort(args.port);
    // Returning early here leaves *slot at -1.
    if (port == nullptr) return nullptr;
    *slot = SlotOfAddress(args.address, slots);
    return *slot < 0 ? nullptr : port;
}

}  // namespace varnex
