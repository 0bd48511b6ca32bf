// How a driver class becomes a row of the device-type table.
#pragma once
#include <new>

#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"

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

}  // namespace varnex
