// How a driver class becomes a row of the device-type table: its calls, and
// the layout its reads go by, taken from the driver's own profile.
#pragma once
#include <new>

#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "drivers/TextLineDriver.h"
#include "drivers/TextLineReader.h"
#include "drivers/YdtGroupDriver.h"
#include "host/TypeLayout.h"

namespace varnex {

template <class Driver>
CDeviceBase* CreateDriver(const InitArgs& args) {
    return new (std::nothrow) Driver(args);
}

template <class Driver>
int ReadDriver(CDeviceBase* driver, const DriverArgs& args) {
    return static_cast<Driver*>(driver)->Read(args);
}

template <class Driver>
int SetDriver(CDeviceBase* driver, const DriverArgs& args) {
    return static_cast<Driver*>(driver)->Set(args);
}

// The addresses a host may give, kept to the ones an address can be.
inline int AddressWithinRange(int address) {
    return address < kLowestAddress ? kLowestAddress : address > kHighestAddress ? kHighestAddress : address;
}

// A driver with one cache slot per address 1..Slots (Slots == 1: one for the
// whole object, whatever the address).
template <class Driver>
void SetSlotAddresses(TypeLayout* layout) {
    if (Driver::Cache::kSlots > 1) {
        layout->firstAddress = 1;
        layout->lastAddress = Driver::Cache::kSlots;
    }
}

// A driver on the YD/T group reads: everything from its YdtDriverProfile.
template <class Driver>
TypeLayout YdtLayout() {
    const YdtDriverProfile& p = Driver::Profile();
    TypeLayout layout;
    layout.groups = p.groups;
    layout.groupCount = p.groupCount;
    if (p.sharedSlot) {
        layout.firstAddress = AddressWithinRange(p.minAddress);
        layout.lastAddress = AddressWithinRange(p.maxAddress);
    } else {
        SetSlotAddresses<Driver>(&layout);
    }
    layout.ver = p.header.ver;
    layout.cid1 = p.header.cid1;
    layout.infoLengths = p.infoLengths;
    layout.answerEnd = p.answerRule.kind;
    layout.answerLead = p.answerRule.leads != nullptr && p.answerRule.leads[0] != '\0'
                            ? static_cast<unsigned char>(p.answerRule.leads[0])
                            : -1;
    return layout;
}

// A driver on the text-line reads: everything from its TextDriverProfile.
template <class Driver>
TypeLayout TextLayout() {
    const TextDriverProfile& p = Driver::Profile();
    TypeLayout layout;
    layout.groups = p.groups;
    layout.groupCount = p.groupCount;
    layout.answerOf = p.answerOf;
    layout.pollWhileAnyEmpty = p.pollWhileAnyEmpty;
    if (p.addressed) SetSlotAddresses<Driver>(&layout);
    layout.listenOnly = p.listenOnly;
    layout.answerEnd = p.rule.kind;
    return layout;
}

}  // namespace varnex
