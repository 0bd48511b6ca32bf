// One driver of a device type from the device-type table, with its simulated
// unit wired to port 3 through a SimPort: reads and sets into a poisoned
// 128-byte buffer, telling whether the call wrote a request.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/DeviceManager.h"
#include "sim/Models.h"
#include "support/SimPort.h"
#include "support/TypesUnderTest.h"
#include "varnex/varnex.h"

namespace varnex::test {

constexpr size_t kUnitBuffer = 128;
constexpr unsigned char kUnitPoison = 0xA5;

struct Outcome {
    int rc = 0;
    std::string bytes;  // the whole buffer after the call
    bool polled = false;
};

// The source tree without its trailing separator: it holds config/.
inline std::string ShippedHost() { return VARNEX_SOURCE_ROOT; }

// Any thread may call Read and Call, also at once (the driver and its SimPort
// take that); it is made and destroyed by the test's own thread. `polled` tells
// this call's write only while no other thread writes meanwhile.
struct DriverUnit {
    static constexpr int kPort = 3;
    const DeviceType& row;
    std::string name;
    std::unique_ptr<sim::DeviceModel> model;
    CDeviceBase* driver;
    SimPort* port;
    std::string host = ShippedHost();
    int address = 1;

    explicit DriverUnit(const TypeUnderTest& t)
        : row(DeviceTypes()[t.row]), name(t.name), model(sim::CreateModel(t.name)),
          driver(row.create(InitArgs{})), port(new SimPort(*model)) {
        driver->AddPort(kPort, port);
    }
    ~DriverUnit() { delete driver; }
    DriverUnit(const DriverUnit&) = delete;
    DriverUnit& operator=(const DriverUnit&) = delete;

    // One call with the given arguments; `text` (when given) is put in the buffer first.
    Outcome Call(int (*op)(CDeviceBase*, const DriverArgs&), const char* hostDir, const char* iniName,
                 int addr, const char* signal, bool withBuffer = true, const char* text = nullptr) {
        unsigned char value[kUnitBuffer];
        std::memset(value, kUnitPoison, sizeof value);
        if (text != nullptr) {
            std::strncpy(reinterpret_cast<char*>(value), text, VARNEX_VALUE_MAX - 1);
            value[VARNEX_VALUE_MAX - 1] = '\0';
        }
        size_t before = port->Writes();
        DriverArgs args{hostDir, iniName, kPort, addr, signal,
                        withBuffer ? reinterpret_cast<char*>(value) : nullptr, {}};
        Outcome out;
        out.rc = op(driver, args);
        out.bytes.assign(reinterpret_cast<char*>(value), sizeof value);
        out.polled = port->Writes() != before;
        return out;
    }
    Outcome Read(const std::string& signal) {
        return Call(row.read, host.c_str(), name.c_str(), address, signal.c_str());
    }
};

// The value as text (up to its NUL, at most 80 bytes).
inline std::string Shown(const std::string& bytes) {
    std::string text = bytes.substr(0, VARNEX_VALUE_MAX);
    return text.substr(0, text.find('\0'));
}

// Nothing past the 80 bytes of the value; a failed call leaves the value
// alone (or cleared, for a driver that clears it first). `given`: the text
// the buffer held before the call, when there was one.
inline ::testing::AssertionResult BufferKept(const Outcome& o, const char* given = nullptr) {
    for (size_t i = VARNEX_VALUE_MAX; i < kUnitBuffer; ++i)
        if (static_cast<unsigned char>(o.bytes[i]) != kUnitPoison)
            return ::testing::AssertionFailure() << "byte " << i << " written past the value";
    if (o.rc == 0 || given != nullptr) return ::testing::AssertionSuccess();
    bool poison = true, zero = true;
    for (size_t i = 0; i < VARNEX_VALUE_MAX; ++i) {
        poison = poison && static_cast<unsigned char>(o.bytes[i]) == kUnitPoison;
        zero = zero && o.bytes[i] == '\0';
    }
    if (poison || zero) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a failed call (" << o.rc << ") wrote into the value";
}

}  // namespace varnex::test
