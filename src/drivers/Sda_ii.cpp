#include "drivers/Sda_ii.h"

#include <cstdio>
#include <cstring>

#include "codec/BitString.h"
#include "codec/CommandTable.h"
#include "codec/FieldView.h"
#include "codec/SdaFrame.h"
#include "codec/TableKeys.h"
#include "comm/Exchange.h"
#include "comm/ReturnCodes.h"
#include "comm/SignalGroups.h"
#include "drivers/AddressedPort.h"
#include "log/Log.h"
#include "platform/Clock.h"
#include "varnex/varnex.h"

namespace varnex {
namespace {

const char kUnit[] = ".\\Sda_ii.cpp";
const GuardReportTexts kGuardTexts = {kUnit, 32, "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0 )", 50,
                              "CloseHandle( m_hSemComm )"};

// Log lines of the unit.
constexpr int kLineOpen = 57;
constexpr int kLineOpenFailed = 62;
constexpr int kLineNoLength = 461;
constexpr int kLineSumBad = 472;
constexpr int kLineNothingRead = 485;

// L signals 1-36 poll while their slot is empty, "cmd-1" always; every R
// signal always polls. A group lists four poll signals at most: the last
// entry only lists the rest of the R group's and holds no answer.
const SignalGroup kGroups[] = {
    {1, 36, 36, {1, 0, 0, 0}},
    {37, 42, 42, {37, 38, 39, 40}},
    {41, 42, 0, {41, 42, 0, 0}},
};
constexpr int kGroupCount = 3;
constexpr int kFirstSetSignal = 49;
constexpr int kLastSetSignal = 50;

constexpr uint32_t kFreshMs = 60000;
constexpr unsigned kSendCmdSize = 10;  // nine characters and the terminator
constexpr int kSetReplyCap = 6;
const ExchangeCodes kCodes = {kWriteIncomplete9, kNothingReceived};

int StoredLength(int group) {
    return group == CSda_ii::kStatusGroup ? kSdaStatusAnswerLength : kSdaFunctionAnswerLength;
}

}  // namespace

const SignalGroup* CSda_ii::Groups(int* count) {
    *count = kGroupCount;
    return kGroups;
}

CSda_ii::CSda_ii(const InitArgs& args) : m_hSemComm(kGuardTexts) { (void)args; }

int CSda_ii::OpenPort(int port, int reserved8, int baudRate, int byteSize, int stopBits, int parity,
                      int reserved32, const char* line) {
    LogLine(kUnit, kLineOpen, "AirSdaOpenComm", kLogInfo);
    int opened = OpenComPort(port, reserved8, baudRate, byteSize, stopBits, parity, reserved32, line);
    if (opened == 0) LogLine(kUnit, kLineOpenFailed, "OpenCommFaile");
    return opened;
}

int CSda_ii::OpenForManager(CDeviceBase* driver, const InitArgs& args) {
    return static_cast<CSda_ii*>(driver)->OpenPort(args.port, args.reserved8, args.baudRate,
                                                   args.byteSize, args.stopBits, args.parity,
                                                   args.reserved32, args.line);
}

void CSda_ii::ReadEntry(const DriverArgs& args, SdaEntry* entry) {
    *entry = SdaEntry{};
    TableSection section(args.hostDir, args.iniName, args.signal);
    section.Text("SendCmd", entry->szSendCmd, kSendCmdSize);
    entry->nFunid = section.Int("Funid");
    entry->nIndex = section.Int("index");
    entry->nLen = section.Int("len");
    entry->nStartBit = section.Int("startbit");
    entry->nEndBit = section.Int("endbit");
}

int CSda_ii::Read(const DriverArgs& args) {
    const int number = SignalNumber(args.signal);
    SdaEntry entry;
    ReadEntry(args, &entry);
    int slot = -1;
    CSerialPort* port = FindAddressedPort(*this, args, Cache::kSlots, &slot);
    if (port == nullptr) return kNoInstance;

    const int group = GroupOfSignal(kGroups, kGroupCount, number);
    CacheHold<Cache> cacheHold(m_cache);
    const bool poll = cacheHold.Look([&](const Cache& c) {
        return NeedsPoll(kGroups, kGroupCount, number,
                         [&](int g) { return g < Cache::kGroups && c.Empty(g, slot); });
    });
    // Each R signal asks with its own Funid into one slot: the cache hold serves a
    // read that polls the answer it asked for.
    if (poll) {
        int rc = Poll(*port, args, entry, group, slot, cacheHold);
        if (rc != 0) return rc;
    }
    Cache& cache = cacheHold.Keep();
    const int decoded = DecodedGroup(number);
    const uint64_t now = NowMs();
    if (!cache.Fresh(decoded, slot, now, kFreshMs)) return kNoInstance;
    if (args.value != nullptr) {
        Decode(number, slot, entry, args.value);
        if (decoded >= 0) cache.ReportServe(args.report, decoded, slot, now);
    }
    return kOk;
}

int CSda_ii::Poll(CSerialPort& port, const DriverArgs& args, const SdaEntry& entry, int group,
                  int slot, CacheHold<Cache>& cacheHold) {
    const SdaCommand command = SdaReadCommand(entry.szSendCmd);
    const int expected = SdaAnswerLength(command);
    if (expected == 0) {
        // No read command: nothing is sent, and no answer length is known.
        LogFormat(kUnit, kLineNoLength, kLogError, "nReceiveLen = %d ", 0);
        return kNoInstance;
    }
    char request[kSdaReadRequestMax];
    const int length =
        BuildSdaReadRequest(command, args.address, entry.nFunid, request, sizeof request);

    GuardHolder hold(m_hSemComm);
    if (!hold.Taken()) return kPortBusy;
    // Zeroed whole: an R answer stored for an L signal is padded with NUL.
    char answer[kSdaStatusAnswerLength] = {};
    int received = 0;
    int rc = Exchange(port, args.port, args.address, request, length, answer, expected,
                      AnswerRule::ExactLength(expected), kCodes, &received);
    if (rc == kNothingReceived) LogLine(kUnit, kLineNothingRead, "ResponseReadStatus::串口没有读到数据");
    if (rc != 0) {
        ReportExchange(args.report, rc);
        return rc;
    }
    // Checked over the whole expected length: missing bytes count as NUL.
    if (!SdaSumOk(answer, expected)) {
        LogFormat(kUnit, kLineSumBad, kLogError, "ResponseReadStatus::请求%s校验码校验出错",
                  args.signal != nullptr ? args.signal : "");
        ReportExchange(args.report, kSumBadAlt);
        return kSumBadAlt;
    }
    ReportExchange(args.report, kOk);
    Cache& cache = cacheHold.Keep();
    if (group >= 0) {
        cache.Store(group, slot, answer, StoredLength(group));
        cache.Stamp(group, slot, NowMs());
    }
    return kOk;
}

int CSda_ii::DecodedGroup(int number) {
    if (number >= 1 && number <= 36) return kStatusGroup;
    if (number >= 37 && number <= 42) return kFunctionGroup;
    return -1;
}

void CSda_ii::Decode(int number, int slot, const SdaEntry& entry, char* value) const {
    const int group = DecodedGroup(number);
    const bool bits = number >= 3 && number <= 36;
    if (group < 0) return;

    // The field, cut to the value buffer; characters it does not reach are NUL.
    char field[VARNEX_VALUE_MAX + 1] = {};
    const FieldView view(m_cache.Answer(group, slot), StoredLength(group), entry.nIndex);
    view.CopyTo(field, entry.nLen, VARNEX_VALUE_MAX);

    if (!bits) {
        std::snprintf(value, VARNEX_VALUE_MAX, "%d", SdaHexByte(field[2], field[3]));
        return;
    }
    const int byte = SdaHexByte(field[0], field[1]);
    if (BitStringOfByte(static_cast<unsigned>(byte), entry.nStartBit, entry.nEndBit, value,
                        VARNEX_VALUE_MAX) < 0)
        value[0] = '\0';  // a reversed range gives the empty text
}

int CSda_ii::Set(const DriverArgs& args) {
    SdaEntry entry;
    ReadEntry(args, &entry);
    int slot = -1;
    CSerialPort* port = FindAddressedPort(*this, args, Cache::kSlots, &slot);
    if (port == nullptr) return kNoInstance;
    const int number = SignalNumber(args.signal);
    if (number < kFirstSetSignal || number > kLastSetSignal) return kOk;

    char request[kSdaSetRequestLength];
    const int length =
        BuildSdaSetRequest(SdaSetLetter(entry.szSendCmd), args.address, request, sizeof request);
    // A section that names no set letter has no frame to send.
    if (length == 0) return kNoInstance;

    GuardHolder hold(m_hSemComm);
    if (!hold.Taken()) return kPortBusy;
    char reply[kSetReplyCap];
    int received = 0;
    // The reply's length is not known and its content not examined.
    int rc = Exchange(*port, args.port, args.address, request, length, reply, sizeof reply,
                      AnswerRule::QuietGap(), kCodes, &received);
    ReportSetExchange(args.setReport, rc, request, length, reply, received);
    if (rc != 0) return rc;
    // The unit's reply renews every group of its address, as a poll would.
    auto lock = m_cache.Lock();
    m_cache.StampAll(slot, NowMs());
    return kOk;
}

}  // namespace varnex
