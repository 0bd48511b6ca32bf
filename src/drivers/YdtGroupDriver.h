// The class shape of every driver read by the YD/T group reader: the port
// guard, the answer cache and the read of one signal done from the driver's
// profile. A driver derives from CYdtGroupDriver<itself, its cache, its table
// reader>, passes its guard report texts to the constructor and supplies
// `static YdtDriverProfile MakeProfile()`; the rest is data.
#pragma once
#include "codec/CommandTable.h"
#include "comm/DeviceBase.h"
#include "comm/DriverArgs.h"
#include "comm/PortGuard.h"
#include "comm/ResponseCache.h"
#include "drivers/YdtGroupReader.h"
#include "drivers/YdtSetCommand.h"

namespace varnex {

// How a driver reads one section of its command table.
using CommandEntryReader = int (*)(const char* hostDir, const char* iniName, const char* section,
                                   CommandEntry* entry);

// Any thread may call Read and the sets of a driver made on it, also at once:
// the port guard lets one exchange through and refuses the others as busy, and
// the answer cache has its own lock. It is made and destroyed while no call
// runs.
template <class Driver, class CacheType, CommandEntryReader kReadEntry = ReadCommandEntry>
class CYdtGroupDriver : public CDeviceBase {
public:
    using Cache = CacheType;

    int Read(const DriverArgs& args) {
        CommandEntry entry;
        kReadEntry(args.hostDir, args.iniName, args.signal, &entry);
        return ReadYdtSignal(Profile(), *this, m_hSemComm, m_cache, args, entry);
    }

    // The profile the reads go by, built once by the driver's MakeProfile.
    static const YdtDriverProfile& Profile() {
        static const YdtDriverProfile profile = Driver::MakeProfile();
        return profile;
    }

    const Cache& CacheForTesting() const { return m_cache; }

protected:
    explicit CYdtGroupDriver(const GuardReportTexts& guardTexts) : m_hSemComm(guardTexts) {}
    ~CYdtGroupDriver() override = default;

    // The set command of the air-conditioners: one frame with CID2 from
    // "SendCmd" and two characters of `value` as INFO for `setSignal` (other
    // signals: 0, nothing sent); see SendValueCommand.
    int SetValueCommand(const DriverArgs& args, int setSignal) {
        CommandEntry entry;
        kReadEntry(args.hostDir, args.iniName, args.signal, &entry);
        return SendValueCommand(Profile(), *this, m_hSemComm, Cache::kSlots, args, entry,
                                setSignal);
    }

    PortGuard m_hSemComm;
    Cache m_cache;
};

}  // namespace varnex
