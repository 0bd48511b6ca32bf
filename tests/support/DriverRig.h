// One driver with a command table in a temporary host folder, a fake port
// (numbered 3 unless the rig is told otherwise) and the manual clock, for the
// driver tests; and the steps and case tables those tests share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

#include "comm/DriverArgs.h"
#include "support/FakePort.h"
#include "support/ManualClock.h"
#include "support/RigChecks.h"
#include "support/TempDir.h"
#include "support/YdtText.h"

namespace varnex::test {

// An answer a poll meets (empty: silence) on a port that takes at most
// `writeLimit` bytes a write (-1: whole writes), and the code the read gives.
struct FailureCase {
    const char* name;
    int code;
    std::string answer;
    int writeLimit;
};
inline void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// A read of `signal` at `address` and the request it sends.
struct RequestCase {
    const char* signal;
    int address;
    const char* request;
};

// The same, with the value it reads (nullptr: not checked).
struct WireCase {
    const char* signal;
    int address;
    const char* request;
    const char* value;
};

// A set to `value` (nullptr: no buffer) at `address`, the request it sends
// (nullptr: nothing) and its result.
struct SetCase {
    const char* value;
    int address;
    const char* request;
    int result;
};

// Not thread-safe: the test's own thread (a fake port and the manual clock).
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

    DriverRig(const std::string& tableName, const std::string& tableText, std::string version,
              std::string deviceType, int portNumber = 3)
        : table(tableName), ver(std::move(version)), cid1(std::move(deviceType)) {
        dir.Write("config/" + table, tableText);
        driver.AddPort(portNumber, port);
        Poison();
    }
    void Poison() { std::memset(value, '#', sizeof value); }
    DriverArgs Args(const char* signal, int address, int portNumber, char* buffer) const {
        return DriverArgs{dir.path().c_str(), table.c_str(), portNumber, address, signal, buffer, {}};
    }
    int Read(const char* signal, int address = 1, int portNumber = 3) {
        return driver.Read(Args(signal, address, portNumber, value));
    }
    int Read(const std::string& signal, int address = 1, int portNumber = 3) {
        return Read(signal.c_str(), address, portNumber);
    }
    // A read that fills `report` (reset first).
    int ReadReported(const char* signal, ReadReport* report, int address = 1, int portNumber = 3) {
        *report = ReadReport{};
        DriverArgs args = Args(signal, address, portNumber, value);
        args.report = report;
        return driver.Read(args);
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
    // The request the driver sends to `address` with `cid2` and `info`.
    std::string Request(int address, const char* cid2, const std::string& info) const {
        return YdtRequest(ver, cid1, address, cid2, info);
    }
    // The unit at each of `addresses` answers `answerInfo` to that request, every time.
    void Can(const char* cid2, const std::string& info, const std::string& answerInfo,
             std::initializer_list<int> addresses = {1, 2, 3}) {
        for (int address : addresses) port->canned[Request(address, cid2, info)] = Frame(answerInfo, "00", address);
    }
    // A read into a poisoned buffer that meets `answer` (empty: silence) on a
    // port taking at most `writeLimit` bytes a write; whole writes again after.
    int ReadMeeting(const char* signal, const std::string& answer, int writeLimit, int address = 1,
                    int portNumber = 3) {
        return test::ReadMeeting(*this, signal, answer, writeLimit, address, portNumber);
    }
    // `signal` reads `expected` from the held answer for `msLeft` more
    // milliseconds of the clock, and is stale (-1) one millisecond later.
    void ExpectHeldFor(const char* signal, const std::string& expected, uint64_t msLeft) {
        test::ExpectHeldFor(*this, signal, expected, msLeft);
    }
    // See RigChecks.h.
    void ExpectFreshForAMinute(const char* poll, const std::string& info, const char* served) {
        test::ExpectFreshForAMinute(*this, poll, info, served);
    }
    // One read of a host's polling, into a poisoned buffer: it succeeds and
    // sends one request with `cid2` (and `info` as its first INFO characters,
    // when given), or nothing when `cid2` is nullptr.
    void ExpectPollStep(const char* signal, int address, const char* cid2, const char* info = nullptr) {
        size_t before = Requests();
        Poison();
        EXPECT_EQ(0, Read(signal, address));
        if (cid2 == nullptr) {
            EXPECT_EQ(before, Requests());
            return;
        }
        ASSERT_EQ(before + 1, Requests());
        EXPECT_EQ(cid2, port->requests.back().substr(7, 2));
        if (info != nullptr) {
            EXPECT_EQ(info, port->requests.back().substr(13, std::char_traits<char>::length(info)));
        }
    }
    // The value read: `expected`, or the buffer untouched for "#"; nullptr: anything.
    void ExpectValue(const char* expected) const {
        if (expected == nullptr) return;
        if (std::string(expected) == "#") {
            EXPECT_EQ('#', value[0]);
        } else {
            EXPECT_EQ(expected, Value());
        }
    }
    std::string Value() const { return std::string(value, strnlen(value, sizeof value)); }
    bool Untouched() const { return value[0] == '#'; }
    size_t Requests() const { return port->requests.size(); }
    size_t Sent() const { return Requests(); }
};

// Each case on a fresh `Rig`, asking for `readLength` bytes; a case whose
// value is not checked meets the answer "00" from its address.
template <class Rig, size_t N>
void ExpectWireReads(const WireCase (&cases)[N], int readLength) {
    for (const WireCase& c : cases) {
        Rig rig;
        if (c.value == nullptr) rig.Answer("00", "00", c.address);
        ExpectWireRead(rig, c.signal, c.address, c.request, c.value, readLength);
    }
}

// Each set case of `signal` on a fresh `Rig`, the reply read into
// `readLength` bytes.
template <class Rig, size_t N>
void ExpectSetFrames(const char* signal, const SetCase (&cases)[N], int readLength) {
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(null)");
        Rig rig;
        ExpectSetFrame(rig, signal, c.value, c.address, c.request, c.result, readLength);
    }
}

}  // namespace varnex::test
