// Runs the battery-monitor driver end to end on an arbitrary answer: a port
// that plays the input as the answer to every request, a command table with
// every decoder type and fields at odd places, and reads into an 80-byte value
// buffer followed by a guard region. Stops on a result code the driver does
// not use, on a write past the value buffer and on a failed read that wrote
// into it.
//
// Input: byte 0 picks the address, byte 1 the first signal read (its top bit
// makes the port accept one byte less than each request), the rest is the
// answer.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "AnswerFuzzing.h"
#include "comm/ReturnCodes.h"
#include "drivers/BatteryAdu.h"

namespace {

using namespace varnex::fuzz;

constexpr char kTableName[] = "batteryfuzz.ini";

// Every decoder type, fields inside the answer, straddling the 500-byte
// answer slot, past it and at negative places, and command codes that are
// too short or not hexadecimal. cmd-30 has no section; cmd-62 lies outside
// the driver's signals.
constexpr char kTable[] =
    "[cmd-1]\nSendCmd=42\ntype=FLOAT\nIndex=13\nLen=8\n"
    "[cmd-2]\nSendCmd=42\ntype=WORD\nIndex=15\nLen=4\n"
    "[cmd-3]\nSendCmd=42\ntype=FLOAT\nIndex=13\nLen=8\n"
    "[cmd-4]\nSendCmd=42\ntype=SHORT\nIndex=17\nLen=4\n"
    "[cmd-5]\nSendCmd=42\ntype=BYTE\nIndex=19\nLen=2\n"
    "[cmd-6]\nSendCmd=42\ntype=CHAR\nIndex=1\nLen=300\n"
    "[cmd-7]\nSendCmd=42\ntype=BIT\nIndex=14\nLen=3\n"
    "[cmd-8]\nSendCmd=42\ntype=UINT\nIndex=13\nLen=400\n"
    "[cmd-9]\nSendCmd=42\ntype=ONEBYTE\nIndex=21\nLen=1\n"
    "[cmd-10]\nSendCmd=4\ntype=WORD\nIndex=497\nLen=4\n"
    "[cmd-11]\nSendCmd=ZZ\ntype=FLOAT\nIndex=499\nLen=8\n"
    "[cmd-12]\nSendCmd=\ntype=UINT\nIndex=900\nLen=8\n"
    "[cmd-13]\nSendCmd=123456789ABC\ntype=WORD\nIndex=-5\nLen=4\n"
    "[cmd-14]\nSendCmd=42\ntype=CHAR\nIndex=13\nLen=-3\n"
    "[cmd-15]\nSendCmd=42\ntype=UINT\nIndex=-2147483648\nLen=2147483647\n"
    "[cmd-16]\nSendCmd=42\ntype=BYTE\nIndex=2147483647\nLen=2\n"
    "[cmd-17]\nSendCmd=42\ntype=SHORT\nIndex=0\nLen=0\n"
    "[cmd-18]\nSendCmd=42\ntype=BIT\nIndex=-1\nLen=-1\n"
    "[cmd-19]\nSendCmd=42\ntype=CHAR\nIndex=0x1F3\nLen=0x7fffffff\n"
    "[cmd-20]\nSendCmd=42\ntype=FLOAT\nIndex=12\nLen=7\n"
    "[cmd-21]\nSendCmd=42\ntype=DWORD\nIndex=13\nLen=4\n"
    "[cmd-22]\nSendCmd=42\ntype=ONEBYTE\nIndex=500\nLen=1\n"
    "[cmd-23]\nSendCmd=42\ntype=UINT\nIndex=480\nLen=80\n"
    "[cmd-59]\nSendCmd=44\ntype=BYTE\nIndex=13\nLen=2\n"
    "[cmd-61]\nSendCmd=47\ntype=CHAR\nIndex=7\nLen=79\n"
    "[cmd-62]\nSendCmd=42\ntype=WORD\nIndex=13\nLen=4\n";

// Addresses 1 to 20 have a slot; the rest are refused.
constexpr int kAddresses[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,      13,     14,
                              15, 16, 17, 18, 19, 20, 0,  -1, 21, 255, 256, INT_MIN, INT_MAX};
constexpr size_t kAddressCount = sizeof kAddresses / sizeof kAddresses[0];

const char* const kFirstSignals[] = {"cmd-3", "cmd-59", "cmd-61", "cmd-1",  "cmd-10", "cmd-30",
                                     "cmd-62", "cmd-0", "cmd-03", "CMD-3", "cmd-",   "",
                                     nullptr};
constexpr size_t kFirstSignalCount = sizeof kFirstSignals / sizeof kFirstSignals[0];

// Read after the first one: a poll signal, then the whole table.
const char* const kLaterSignals[] = {
    "cmd-3",  "cmd-1",  "cmd-2",  "cmd-4",  "cmd-5",  "cmd-6",  "cmd-7",  "cmd-8",  "cmd-9",
    "cmd-10", "cmd-11", "cmd-12", "cmd-13", "cmd-14", "cmd-15", "cmd-16", "cmd-17", "cmd-18",
    "cmd-19", "cmd-20", "cmd-21", "cmd-22", "cmd-23", "cmd-30", "cmd-59", "cmd-61", "cmd-62"};

const std::string& HostDir() {
    static const std::string& dir = HostDirWith({{kTableName, kTable}});
    return dir;
}

// The codes the drivers give.
constexpr int kKnownCodes[] = {
    varnex::kOk, varnex::kNoInstance, varnex::kPortBusy, varnex::kNothingReceived,
    varnex::kWriteIncomplete, varnex::kChecksumBad, varnex::kRtnError, varnex::kLengthBad,
};

bool KnownCode(int rc) { return OneOf(rc, kKnownCodes); }

class Reader {
public:
    Reader(varnex::CBatteryAdu& driver, int address) : m_driver(driver), m_nAddress(address) {}

    // One read into a poisoned buffer; returns the driver's result.
    int Read(const char* signal, int port = kPortNumber) {
        varnex::DriverArgs args{HostDir().c_str(), kTableName, port, m_nAddress, signal,
                                m_value.Poisoned(), {}};
        int rc = m_driver.Read(args);
        Check(KnownCode(rc));
        m_value.CheckAfterRead(rc);
        return rc;
    }

    int ReadWithoutBuffer(const char* signal) {
        varnex::DriverArgs args{HostDir().c_str(), kTableName, kPortNumber, m_nAddress,
                                signal, nullptr, {}};
        int rc = m_driver.Read(args);
        Check(KnownCode(rc));
        return rc;
    }

private:
    varnex::CBatteryAdu& m_driver;
    int m_nAddress;
    ValueBuffer m_value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const AnswerInput input = SplitInput(data, size);
    uint8_t addressPick = input.first;
    uint8_t signalPick = input.second;

    int address = kAddresses[addressPick % kAddressCount];
    bool refused = address < 1 || address > 20;
    varnex::CBatteryAdu driver{varnex::InitArgs{}};
    driver.AddPort(kPortNumber, new AnswerPort(input, (signalPick & 0x80) != 0));
    Reader reader(driver, address);

    int rc = reader.Read(kFirstSignals[(signalPick & 0x7F) % kFirstSignalCount]);
    Check(!refused || rc == varnex::kNoInstance);
    for (const char* signal : kLaterSignals) {
        rc = reader.Read(signal);
        Check(!refused || rc == varnex::kNoInstance);
    }
    reader.ReadWithoutBuffer("cmd-3");
    reader.ReadWithoutBuffer("cmd-10");
    Check(reader.Read("cmd-3", kPortNumber + 1) == varnex::kNoInstance);
    return 0;
}
