// Runs both air-conditioner drivers of the letter and binary protocols on an
// arbitrary answer: a port that plays the input as the answer to every
// request, command tables with fields and bit ranges at odd places, reads and
// sets into an 80-byte value buffer followed by a guard region. Stops on a
// result code the driver does not use, on a write past the value buffer, on
// a failed read that wrote into it and on a port guard left taken.
//
// Input: byte 0 picks the address, byte 1 the driver (bit 0) and a short
// write (bit 7); the rest is the answer.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "AnswerFuzzing.h"
#include "comm/ReturnCodes.h"
#include "drivers/Emerson_CM.h"
#include "drivers/Sda_ii.h"

namespace {

using namespace varnex::fuzz;

constexpr char kSdaTable[] =
    "[cmd-1]\nSendCmd=4C\nindex=4\nlen=4\n"
    "[cmd-2]\nSendCmd=4c\nindex=-5\nlen=2147483647\n"
    "[cmd-3]\nSendCmd=4C\nindex=23\nlen=2\nstartbit=-2147483648\nendbit=2147483647\n"
    "[cmd-4]\nSendCmd=4C\nindex=2147483647\nlen=2\nstartbit=0\nendbit=8\n"
    "[cmd-5]\nSendCmd=4C\nindex=12\nlen=1\nstartbit=9\nendbit=2\n"
    "[cmd-6]\nSendCmd=52\nindex=0\nlen=0\nstartbit=7\nendbit=7\n"
    "[cmd-7]\nSendCmd=ZZ\nindex=0\nlen=0\n"
    "[cmd-37]\nSendCmd=52\nFunid=-1\nindex=10\nlen=400\n"
    "[cmd-38]\nSendCmd=4C\nindex=20\nlen=4\n"
    "[cmd-49]\nSendCmd=4F\n"
    "[cmd-50]\nSendCmd=\n";

constexpr char kEmersonTable[] =
    "[cmd-4]\nSendCmd=5\nFunction=32\nLBCount=3\nIndex=3\nnLen=1\n"
    "[cmd-5]\nSendCmd=5\nFunction=-1\nLBCount=2147483647\nIndex=-7\nnLen=2147483647\n"
    "[cmd-6]\nSendCmd=5\nIndex=28\nnLen=80\nstartbit=-2147483648\nendbit=2147483647\n"
    "[cmd-8]\nSendCmd=5\nIndex=2147483647\nnLen=1\nstartbit=3\nendbit=0\n"
    "[cmd-22]\nSendCmd=5\nIndex=79\nnLen=2\n"
    "[cmd-23]\nSendCmd=5\nIndex=0\nnLen=-1\n"
    "[cmd-33]\nSendCmd=5\nIndex=4\nnLen=0\nstartbit=0\nendbit=1000\n"
    "[cmd-40]\nSendCmd=17\nFunction=1\n";

const char* const kSdaSignals[] = {"cmd-1", "cmd-2", "cmd-3", "cmd-4", "cmd-5", "cmd-6",
                                   "cmd-7", "cmd-37", "cmd-38", "cmd-42", "cmd-43", "", nullptr};
const char* const kEmersonSignals[] = {"cmd-4", "cmd-5", "cmd-6", "cmd-8", "cmd-22", "cmd-23",
                                       "cmd-33", "cmd-40", "cmd-1", "cmd-99", "", nullptr};

constexpr int kAddresses[] = {1, 2, 7, 16, 17, 20, 0, -1, 21, 255, 256, INT_MIN, INT_MAX};
constexpr size_t kAddressCount = sizeof kAddresses / sizeof kAddresses[0];

const std::string& HostDir() {
    static const std::string& dir =
        HostDirWith({{"sda_ii.ini", kSdaTable}, {"emerson_cm.ini", kEmersonTable}});
    return dir;
}

// The codes the drivers give.
constexpr int kKnownCodes[] = {
    varnex::kOk, varnex::kNoInstance, varnex::kPortBusy, varnex::kNothingReceived,
    varnex::kSumBadAlt, varnex::kWriteIncomplete, varnex::kWriteIncomplete7,
    varnex::kWriteIncomplete9,
};

bool KnownCode(int rc) { return OneOf(rc, kKnownCodes); }

template <class Driver>
void Run(Driver& driver, const char* table, const char* const* signals, size_t count, int address) {
    const bool refused = address < 1 || address > 20;
    ValueBuffer value;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < count; ++i) {
            varnex::DriverArgs args{HostDir().c_str(), table, kPortNumber, address, signals[i],
                                    value.Poisoned(), {}};
            int rc = driver.Read(args);
            Check(KnownCode(rc));
            Check(!refused || rc == varnex::kNoInstance);
            value.CheckAfterRead(rc);
            rc = driver.Set(args);
            Check(KnownCode(rc));
            value.CheckUntouchedFrom(VARNEX_VALUE_MAX);
            Check(!driver.PortBusyForTesting());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const AnswerInput input = SplitInput(data, size);
    const uint8_t addressPick = input.first;
    const uint8_t pick = input.second;
    const int address = kAddresses[addressPick % kAddressCount];
    auto* port = new AnswerPort(input, (pick & 0x80) != 0);

    if ((pick & 1) == 0) {
        varnex::CSda_ii driver{varnex::InitArgs{}};
        driver.AddPort(kPortNumber, port);
        Run(driver, "sda_ii.ini", kSdaSignals, sizeof kSdaSignals / sizeof kSdaSignals[0], address);
    } else {
        varnex::CEmerson_CM driver{varnex::InitArgs{}};
        driver.AddPort(kPortNumber, port);
        Run(driver, "emerson_cm.ini", kEmersonSignals,
            sizeof kEmersonSignals / sizeof kEmersonSignals[0], address);
    }
    return 0;
}
