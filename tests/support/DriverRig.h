// One driver against a fake port on port 3 and the manual clock, with its
// command table written into a fresh host folder.
#pragma once
#include <cstring>
#include <string>

#include "comm/DriverArgs.h"
#include "support/FakePort.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "support/YdtText.h"

namespace varnex::test {

template <class Driver>
struct DriverRig {
    TempDir dir;
    ManualClock clock{1000};
    Driver driver{InitArgs{}};
    FakePort* port = new FakePort();  // owned by the driver's pool
    std::string table, ver, cid1;
    char value[128];

    DriverRig(std::string tableName, const std::string& contents, std::string version,
              std::string deviceType)
        : table(std::move(tableName)), ver(std::move(version)), cid1(std::move(deviceType)) {
        dir.Write("config/" + table, contents);
        driver.AddPort(3, port);
        Poison();
    }
    void Poison() { std::memset(value, '#', sizeof value); }
    DriverArgs Args(const char* signal, int address, int portNumber, char* buffer) const {
        return DriverArgs{dir.path().c_str(), table.c_str(), portNumber, address, signal, buffer, {}};
    }
    int Read(const char* signal, int address = 1, int portNumber = 3) {
        return driver.Read(Args(signal, address, portNumber, value));
    }
    // A set with `text` as the host's value (nullptr: no buffer at all).
    int Set(const char* signal, const char* text, int address = 1, int portNumber = 3) {
        char buffer[128] = {};
        if (text != nullptr) std::strncpy(buffer, text, sizeof buffer - 1);
        return driver.Set(Args(signal, address, portNumber, text != nullptr ? buffer : nullptr));
    }
    std::string Frame(const std::string& info, const std::string& rtn = "00", int address = 1) const {
        return YdtAnswer(ver, address, cid1, rtn, info);
    }
    void Answer(const std::string& info, const std::string& rtn = "00", int address = 1) {
        port->answers.push_back(Frame(info, rtn, address));
    }
    std::string Value() const { return std::string(value, strnlen(value, sizeof value)); }
    size_t Requests() const { return port->requests.size(); }
};

// The frame with one character replaced.
inline std::string WithChar(std::string frame, size_t pos, char c) {
    frame[pos] = c;
    return frame;
}

}  // namespace varnex::test
