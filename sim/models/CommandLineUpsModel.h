// A UPS that answers short text command lines with text lines ending in CR:
// "Q1" status, "QF" rating, "QB" battery, "QL" output, "QI" identity (the
// lines of TextUps.h); any other command gets "(NAK" CR.
//
// Unaddressed (the default) one unit answers every request, as address 1.
// Addressed, a request is the two command characters, a comma and the bus
// address as two hexadecimal digits ("Q1,0A" CR); units 1 to 20 answer, any
// other address stays silent. Each unit counts its polls; its values move a
// little from one poll to the next.
#pragma once
#include <mutex>
#include <string>

#include "sim/DeviceModel.h"

namespace varnex::sim {

// Any thread may call it: the poll counts are kept under its lock.
class CommandLineUpsModel : public DeviceModel {
public:
    static constexpr int kFirstAddress = 1;
    static constexpr int kLastAddress = 20;

    explicit CommandLineUpsModel(bool addressed = false) : m_bAddressed(addressed) {}

    RequestFraming Framing() const override;

    // Polls the unit at `address` has answered so far.
    int Polls(int address) const;
    // The line the unit gives to `command` at its poll number `poll`; empty
    // for a command it does not know.
    static std::string LineFor(const std::string& command, int address, int poll,
                               UpsSupply supply = UpsSupply::kAsAddressSays);

protected:
    int AddressOf(const std::string& request) const override;
    std::string Answer(const std::string& request, const Faults& faults) override;

private:
    // The command without its CR (and address), or false when the request is not for this line.
    bool Parse(const std::string& request, std::string* command, int* address) const;

    bool m_bAddressed;
    mutable std::mutex m_lock;
    int m_polls[kLastAddress + 1] = {};
};

}  // namespace varnex::sim
