// A text-line UPS driver on a fake port, with its command table in a fresh
// host folder and the manual clock: what each read wrote, how it asked the
// port to end the answer, and what reached the host's buffer.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comm/DriverArgs.h"
#include "support/FakePort.h"
#include "support/ManualClock.h"
#include "support/RigChecks.h"
#include "support/TempDir.h"

namespace varnex::test {

// The fake port records each read's length and answer rule.
using RulePort = FakePort;

// A poll that fails: the code it gives, whether the unit has an answer
// for it, how many bytes a write the port takes (-1: all) and the port
// number the host names.
struct LineFailureCase {
    const char* name;
    int code;
    bool answer;
    int writeLimit;
    int port;
};

// Not thread-safe: the test's own thread (a fake port and the manual clock).
template <class Driver>
struct TextDriverRig {
    TempDir dir;
    ManualClock clock{1000};
    std::string table;
    Driver driver{InitArgs{}};
    RulePort* port = new RulePort();
    char value[128];

    TextDriverRig(const std::string& tableName, const std::string& text) : table(tableName) {
        dir.Write("config/" + table, text);
        driver.AddPort(3, port);
        Poison();
    }
    void Poison() { std::memset(value, '#', sizeof value); }
    void Zero() { std::memset(value, 0, sizeof value); }
    DriverArgs Args(const char* signal, int address, int portNumber) {
        return DriverArgs{dir.path().c_str(), table.c_str(), portNumber, address, signal, value, {}};
    }
    int Read(const char* signal, int address = 1, int portNumber = 3) {
        return driver.Read(Args(signal, address, portNumber));
    }
    // Reads into a zeroed buffer, as a host does; the value, or the code as "#code".
    std::string ReadText(const char* signal, int address = 1, int portNumber = 3) {
        Zero();
        int rc = Read(signal, address, portNumber);
        return rc == 0 ? Value() : "#" + std::to_string(rc);
    }
    // A set with the value buffer as the host's.
    int Set(const char* signal, int address = 1, int portNumber = 3) {
        return driver.Set(Args(signal, address, portNumber));
    }
    std::string Value() const { return std::string(value, strnlen(value, sizeof value)); }
    // See RigChecks.h.
    int ReadMeeting(const char* signal, const std::string& answer, int writeLimit, int address = 1,
                    int portNumber = 3) {
        return test::ReadMeeting(*this, signal, answer, writeLimit, address, portNumber);
    }
    void ExpectHeldFor(const char* signal, const std::string& expected, uint64_t msLeft) {
        test::ExpectHeldFor(*this, signal, expected, msLeft);
    }
    // Bytes of the value buffer past the first 80 that were touched.
    int TouchedPast80() const {
        int touched = 0;
        for (size_t i = 80; i < sizeof value; ++i) touched += value[i] != '#';
        return touched;
    }
    size_t Writes() const { return port->requests.size(); }
    size_t Sent() const { return Writes(); }
    const std::string& LastRequest() const { return port->requests.back(); }
};

}  // namespace varnex::test
