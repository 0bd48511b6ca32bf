// Runs the text-line and other UPS drivers on an arbitrary answer: a port
// that plays the input as the answer to every request (or as what a
// listening driver hears), a command table with every decoder type and
// fields at odd places, and reads of every signal into an 80-byte value
// buffer followed by a guard region. Stops on a result code the drivers do
// not use, on a write past the value buffer and on a failed read that wrote
// into it.
//
// Input: byte 0 picks the driver (its top bit makes the port accept one byte
// less than each request), byte 1 the address, the rest is the answer.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "AnswerFuzzing.h"
#include "comm/ReturnCodes.h"
#include "drivers/SK6000.h"
#include "drivers/SanTak.h"
#include "drivers/SanTak_QiXiangJu.h"
#include "drivers/SanTak_ShiWei.h"
#include "drivers/UpsDelta.h"
#include "drivers/UpsKeHua.h"
#include "drivers/UpsLink.h"
#include "drivers/UpsMonitorLan.h"

namespace {

using namespace varnex::fuzz;

constexpr char kTableName[] = "textfuzz.ini";
constexpr int kSignals = 70;

// Sections with every key any of these drivers reads: commands that are
// empty, long, not numbers; every decoder type; fields inside, across and
// past the stored answers, at negative places, with huge lengths.
std::string Table() {
    const char* const types[] = {"FLOAT", "WORD", "SHORT", "BYTE", "CHAR", "BIT", "UINT", "ONEBYTE", "NOPE"};
    const char* const commands[] = {"Q1", "", "65", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "300", "0", "QF", "-1"};
    const long long indexes[] = {0, 1, 2, 7, 79, 81, 255, 256, 300, -1, -2147483647LL - 1, 2147483647};
    const long long lengths[] = {1, 2, 4, 8, 0, -1, 80, 200, 257, 2147483647};
    std::string text;
    for (int n = 1; n <= kSignals; ++n) {
        text += "[cmd-" + std::to_string(n) + "]\n";
        text += std::string("SendCmd=") + commands[n % 8] + "\n";
        text += std::string("type=") + types[n % 9] + "\n";
        text += "Index=" + std::to_string(indexes[n % 12]) + "\n";
        text += "Len=" + std::to_string(lengths[(n / 2) % 10]) + "\n";
        text += "StaBit=" + std::to_string(n % 11 - 1) + "\nEndbit=" + std::to_string(n % 13) + "\n";
    }
    return text;
}

const std::string& HostDir() {
    static const std::string& dir = HostDirWith({{kTableName, Table()}});
    return dir;
}

// The codes the drivers give.
constexpr int kKnownCodes[] = {
    varnex::kOk, varnex::kNoInstance, varnex::kPortBusy, varnex::kNothingReceived, varnex::kFieldAbsent,
    varnex::kWriteIncomplete, varnex::kWriteIncomplete7, varnex::CSK6000::kCheckByteBad,
};

bool KnownCode(int rc) { return OneOf(rc, kKnownCodes); }

template <class Driver>
void Run(const AnswerInput& input, bool shortWrite, int address) {
    Driver driver{varnex::InitArgs{}};
    driver.AddPort(kPortNumber, new AnswerPort(input, shortWrite));
    ValueBuffer value;
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n <= kSignals + 1; ++n) {
            const std::string signal = "cmd-" + std::to_string(n);
            varnex::DriverArgs args{HostDir().c_str(), kTableName, kPortNumber, address, signal.c_str(),
                                    value.Poisoned(), {}};
            int rc = driver.Read(args);
            Check(KnownCode(rc));
            value.CheckAfterRead(rc);
        }
    }
    varnex::DriverArgs noBuffer{HostDir().c_str(), kTableName, kPortNumber, address, "cmd-1", nullptr, {}};
    Check(KnownCode(driver.Read(noBuffer)));
    varnex::DriverArgs otherPort{HostDir().c_str(), kTableName, kPortNumber + 1, address, "cmd-1", nullptr, {}};
    Check(driver.Read(otherPort) == varnex::kNoInstance);
}

constexpr int kAddresses[] = {1, 2, 7, 20, 0, -1, 21, 42, 255, 256, INT_MIN, INT_MAX};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const AnswerInput input = SplitInput(data, size);
    uint8_t driverPick = input.first;
    uint8_t addressPick = input.second;
    bool shortWrite = (driverPick & 0x80) != 0;
    int address = kAddresses[addressPick % (sizeof kAddresses / sizeof kAddresses[0])];
    switch ((driverPick & 0x7F) % 8) {
        case 0: Run<varnex::CSanTak>(input, shortWrite, address); break;
        case 1: Run<varnex::CSanTak_QiXiangJu>(input, shortWrite, address); break;
        case 2: Run<varnex::CSanTak_ShiWei>(input, shortWrite, address); break;
        case 3: Run<varnex::CUpsMonitorLan>(input, shortWrite, address); break;
        case 4: Run<varnex::CUpsKeHua>(input, shortWrite, address); break;
        case 5: Run<varnex::CUpsDelta>(input, shortWrite, address); break;
        case 6: Run<varnex::CSK6000>(input, shortWrite, address); break;
        default: Run<varnex::CUpsLink>(input, shortWrite, address); break;
    }
    return 0;
}
