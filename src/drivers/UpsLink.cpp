#include "drivers/UpsLink.h"

#include <cstring>

#include "codec/CommandTable.h"
#include "codec/FieldView.h"
#include "codec/ValueDecoder.h"
#include "comm/SignalGroups.h"
#include "varnex/varnex.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\UpsLink.cpp", 27, "m_hSemComm = CreateEvent(NULL, TRUE, TRUE, 0)", 41,
                              "CloseHandle(m_hSemComm)"};

// Row k holds the signals of slot k + 1.
const SignalGroup kSlotsOfSignals[CUpsLink::kSlots] = {
    {1, 1, 0, {0}},   {2, 2, 0, {0}},   {3, 3, 0, {0}},   {4, 4, 0, {0}},   {5, 5, 0, {0}},
    {6, 6, 0, {0}},   {7, 7, 0, {0}},   {8, 14, 0, {0}},  {15, 22, 0, {0}}, {23, 30, 0, {0}},
    {31, 31, 0, {0}}, {32, 32, 0, {0}}, {33, 33, 0, {0}}, {34, 34, 0, {0}}, {35, 35, 0, {0}},
    {36, 36, 0, {0}}, {37, 37, 0, {0}}, {38, 38, 0, {0}}, {39, 39, 0, {0}}, {40, 40, 0, {0}},
    {41, 41, 0, {0}}, {42, 42, 0, {0}}, {43, 43, 0, {0}}, {44, 51, 0, {0}}, {52, 52, 0, {0}},
    {53, 53, 0, {0}}};

// The sample answers of slots 1 to 5.
const char* const kSamples[] = {"4f4b", "30303232", "30303232", "52", "30323230"};

}  // namespace

CUpsLink::CUpsLink(const InitArgs& args) : m_hSemComm(kGuardTexts) {
    (void)args;
    std::memset(m_szAnswer, 0, sizeof m_szAnswer);
    FillSampleAnswers();
}

void CUpsLink::FillSampleAnswers() {
    // The samples never change, so they are written once: a read rewriting
    // them while another decodes would change nothing but race.
    for (int slot = 0; slot < 5; ++slot)
        std::memcpy(m_szAnswer[slot], kSamples[slot], std::strlen(kSamples[slot]));
}

int CUpsLink::SlotOfSignal(const char* signal) {
    // The row index becomes a slot number, and the -1 of a signal in no row becomes 0: "cmd-10"
    // lies in row 7 (8 to 14), so its slot is 8.
    return GroupOfSignal(kSlotsOfSignals, kSlots, SignalNumber(signal)) + 1;
}

int CUpsLink::Read(const DriverArgs& args) {
    CommandEntry entry;
    ReadBitCommandEntry(args.hostDir, args.iniName, args.signal, &entry);
    if (FindPort(args.port) == nullptr) return -1;
    int slot = SlotOfSignal(args.signal);
    if (slot == 0 || args.value == nullptr) return 0;
    const bool bits = std::strcmp(entry.szType, "BIT") == 0;
    std::lock_guard<std::mutex> hold(m_csDecode);
    DecodeValue(entry.szType, FieldView(m_szAnswer[slot - 1], kSlotSize, entry.nIndex), args.value,
                VARNEX_VALUE_MAX, entry.nLen, bits ? entry.nStaBit : 0, bits ? entry.nEndBit : 0);
    ReportServed(args.report, false, 0);  // built-in samples: nothing came off the line
    return 0;
}

}  // namespace varnex
