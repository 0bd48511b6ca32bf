// A driver on a fake port with the manual clock and a command table in a
// temporary host folder: what the YD/T driver tests share.
#pragma once
#include <cstring>
#include <string>
#include <utility>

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
    FakePort* port = new FakePort();
    std::string table;
    std::string ver;
    std::string cid1;
    char value[128];

    DriverRig(const char* tableName, const std::string& text, std::string version,
              std::string deviceType)
        : table(tableName), ver(std::move(version)), cid1(std::move(deviceType)) {
        dir.Write("config/" + table, text);
        driver.AddPort(3, port);
        Poison();
    }
    void Poison() { std::memset(value, '#', sizeof value); }
    bool Untouched() const { return value[0] == '#'; }
    int Read(const std::string& signal, int address = 1, int portNumber = 3) {
        DriverArgs args{dir.path().c_str(), table.c_str(), portNumber, address, signal.c_str(),
                        value, {}};
        return driver.Read(args);
    }
    // Queues one answer of the device, with its LENGTH and CHKSUM right.
    void Answer(const std::string& info, const std::string& rtn = "00", int address = 1) {
        port->answers.push_back(Frame(info, rtn, address));
    }
    std::string Frame(const std::string& info, const std::string& rtn = "00", int address = 1) const {
        return YdtAnswer(ver, address, cid1, rtn, info);
    }
    std::string Value() const { return std::string(value, strnlen(value, sizeof value)); }
    size_t Sent() const { return port->requests.size(); }
};

// The answer with the character at `pos` replaced.
inline std::string WithChar(std::string s, size_t pos, char c) {
    s[pos] = c;
    return s;
}

}  // namespace varnex::test
