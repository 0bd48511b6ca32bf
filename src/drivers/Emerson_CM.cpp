#include "drivers/Emerson_CM.h"

#include <cstdio>
#include <cstring>

#include "codec/BitString.h"
#include "codec/EmersonFrame.h"
#include "codec/FieldView.h"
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

const GuardReportTexts kGuardTexts = {".\\Emerson_CM.cpp", 25,
                              "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0 )", 42,
                              "CloseHandle( m_hSemComm )"};

constexpr uint32_t kFreshMs = 60000;
const ExchangeCodes kDataCodes = {kWriteIncomplete7, kNothingReceived};
const ExchangeCodes kControlCodes = {kWriteIncomplete, kNothingReceived};
// The control reply is whole once its status byte is in.
const AnswerRule kReplyRule = AnswerRule::ExactLength(kEmersonReplyStatusAt + 1);

// A data answer may begin with the very bytes of its request: its sum byte
// tells it from an adapter's echo of the request.
bool DataAnswerHolds(const char* answer, int n) {
    return n == kEmersonAnswerLength && EmersonAnswerOk(reinterpret_cast<const unsigned char*>(answer));
}
// A data answer of another unit, or of another function (an answer that came
// too late for its own exchange), is not this request's: it is skipped and
// the answer behind it awaited.
bool DataAnswerIsForRequest(const void*, const char* request, int requestLength, const char* answer, int n) {
    return request == nullptr || requestLength != kEmersonRequestLength ||
           EmersonAnswerIsFor(reinterpret_cast<const unsigned char*>(request),
                              reinterpret_cast<const unsigned char*>(answer), n);
}
const AnswerRule kDataRule = AnswerRule::ExactLength(kEmersonAnswerLength)
                                 .Checked(DataAnswerHolds)
                                 .Fitting(DataAnswerIsForRequest, nullptr);

bool InRange(int n, int first, int last) { return n >= first && n <= last; }

}  // namespace

EmersonDecoding EmersonDecodingOf(int n) {
    if (n == 4) return EmersonDecoding::kTemperatureSetting;
    if (n == 5) return EmersonDecoding::kHumiditySetting;
    if (n == 22 || n == 23) return EmersonDecoding::kHexPair;
    if (n == 6 || InRange(n, 8, 14) || InRange(n, 16, 20) || InRange(n, 24, 28) || InRange(n, 30, 33))
        return EmersonDecoding::kBits;
    return EmersonDecoding::kNone;
}

CEmerson_CM::CEmerson_CM(const InitArgs& args) : m_hSemComm(kGuardTexts) { (void)args; }

void CEmerson_CM::ReadEntry(const DriverArgs& args, EmersonEntry* entry) {
    *entry = EmersonEntry{};
    TableSection section(args.hostDir, args.iniName, args.signal);
    entry->nSendCmd = section.Int("SendCmd");
    entry->nFunction = section.Int("Function");
    entry->nLBCount = section.Int("LBCount");
    entry->nIndex = section.Int("Index");
    entry->nLen = section.Int("nLen");
    entry->nStartBit = section.Int("startbit");
    entry->nEndBit = section.Int("endbit");
}

int CEmerson_CM::Read(const DriverArgs& args) {
    EmersonEntry entry;
    ReadEntry(args, &entry);
    int slot = -1;
    CSerialPort* port = FindAddressedPort(*this, args, Cache::kSlots, &slot);
    if (port == nullptr) return kNoInstance;

    // Every read talks to the unit, whatever is held, and decodes the answer
    // it asked for (each function answers into the one slot of its address).
    CacheHold<Cache> cacheHold(m_cache);
    int rc = Exchange(*port, args, entry, slot, cacheHold);
    if (rc != 0) return rc;
    Cache& cache = cacheHold.Keep();
    const uint64_t now = NowMs();
    if (!cache.Fresh(0, slot, now, kFreshMs)) return kNoInstance;
    const EmersonDecoding decoding = EmersonDecodingOf(SignalNumber(args.signal));
    if (decoding != EmersonDecoding::kNone && args.value != nullptr) {
        Decode(decoding, slot, entry, args.value);
        cache.ReportServe(args.report, 0, slot, now);
    }
    return kOk;
}

int CEmerson_CM::Set(const DriverArgs& args) {
    EmersonEntry entry;
    ReadEntry(args, &entry);
    int slot = -1;
    CSerialPort* port = FindAddressedPort(*this, args, Cache::kSlots, &slot);
    if (port == nullptr) return kNoInstance;
    CacheHold<Cache> cacheHold(m_cache);
    Exchange(*port, args, entry, slot, cacheHold);  // the unit's answer is not reported
    return kOk;
}

int CEmerson_CM::Exchange(CSerialPort& port, const DriverArgs& args, const EmersonEntry& entry,
                          int slot, CacheHold<Cache>& cacheHold) {
    const bool data = entry.nSendCmd == kEmersonDataCommand;
    unsigned char request[kEmersonRequestLength];
    BuildEmersonRequest(args.address, data ? kEmersonData : kEmersonControl, entry.nLBCount,
                        entry.nFunction, request);

    GuardHolder hold(m_hSemComm);
    if (!hold.Taken()) return kPortBusy;
    const char* bytes = reinterpret_cast<const char*>(request);
    int received = 0;
    if (!data) {
        char reply[kEmersonReplyMax];
        int rc = varnex::Exchange(port, args.port, args.address, bytes, kEmersonRequestLength, reply,
                                  sizeof reply, kReplyRule, kControlCodes, &received);
        ReportSetExchange(args.setReport, rc, bytes, kEmersonRequestLength, reply, received);
        if (rc != 0) return rc;
        return static_cast<unsigned char>(reply[kEmersonReplyStatusAt]) == kEmersonAck
                   ? kOk
                   : kWriteIncomplete9;
    }

    char answer[kEmersonAnswerLength];
    int rc = varnex::Exchange(port, args.port, args.address, bytes, kEmersonRequestLength, answer,
                              sizeof answer, kDataRule, kDataCodes, &received);
    if (rc != 0) {
        ReportExchange(args.report, rc);
        return rc;
    }
    // A short answer is checked as it stands, its missing bytes zero.
    if (!EmersonAnswerOk(reinterpret_cast<const unsigned char*>(answer))) {
        LogHexDump(answer, kEmersonAnswerLength);
        ReportExchange(args.report, kSumBadAlt);
        return kSumBadAlt;
    }
    ReportExchange(args.report, kOk);
    Cache& cache = cacheHold.Keep();
    if (EmersonDecodingOf(SignalNumber(args.signal)) != EmersonDecoding::kNone)
        cache.Store(0, slot, answer, kEmersonAnswerLength);
    cache.Stamp(0, slot, NowMs());
    return kOk;
}

void CEmerson_CM::Decode(EmersonDecoding decoding, int slot, const EmersonEntry& entry,
                         char* value) const {
    // The field is copied into the value first, cut to the value text (the
    // buffer's last byte stays for the terminator); bytes the copy does not
    // reach read as zero.
    unsigned char field[VARNEX_VALUE_MAX] = {};
    const FieldView view(m_cache.Answer(0, slot), Cache::kSize, entry.nIndex);
    const int count = view.CopyTo(reinterpret_cast<char*>(field), entry.nLen, VARNEX_VALUE_MAX - 1);
    std::memcpy(value, field, static_cast<size_t>(count));

    switch (decoding) {
        case EmersonDecoding::kTemperatureSetting:
            std::snprintf(value, VARNEX_VALUE_MAX, "%d", EmersonTemperatureSetting(field[0]));
            break;
        case EmersonDecoding::kHumiditySetting:
            std::snprintf(value, VARNEX_VALUE_MAX, "%d", EmersonHumiditySetting(field[0]));
            break;
        case EmersonDecoding::kBits:
            // A reversed range leaves the copied field.
            BitStringOfByte(field[0], entry.nStartBit, entry.nEndBit, value, VARNEX_VALUE_MAX);
            break;
        case EmersonDecoding::kHexPair:
            EmersonHexPair(field[0], field[1], value, VARNEX_VALUE_MAX);
            break;
        case EmersonDecoding::kNone:
            break;
    }
}

}  // namespace varnex
