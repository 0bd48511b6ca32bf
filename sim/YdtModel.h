// What every simulated YD/T 1363.3 unit shares: requests are "~" ... CR,
// answers are built with their LENGTH and CHKSUM from (VER, ADR, CID1, RTN,
// INFO), and a request the unit cannot take gets the error answer a real
// unit gives:
//   not a frame, or ADR not one of the unit's addresses   no answer
//   CHKSUM wrong                                          RTN "02"
//   LENGTH checksum digit wrong                           RTN "03"
//   VER not the unit's                                    RTN "01"
//   CID1 not the unit's                                   RTN "04"
//   LENID not the real INFO length                        RTN "05"
// (tested in this order; error answers carry no INFO). What a well-formed
// request gets is the concrete model's business.
#pragma once
#include <string>

#include "sim/DeviceModel.h"

namespace varnex::sim {

inline constexpr const char* kRtnOk = "00";
inline constexpr const char* kRtnVersion = "01";
inline constexpr const char* kRtnChecksum = "02";
inline constexpr const char* kRtnLength = "03";
inline constexpr const char* kRtnCommand = "04";
inline constexpr const char* kRtnFormat = "05";
inline constexpr const char* kRtnData = "06";

// One request as it came from the line, its fields cut out as text.
struct YdtRequest {
    std::string ver, adr, cid1, cid2, info;
    int address = -1;          // ADR read as two hexadecimal digits; -1 when it is not
    bool checksumOk = false;   // CHKSUM matches
    bool lengthOk = false;     // LENGTH checksum digit matches LENID
    bool lenidMatches = false; // LENID is the real INFO length
};

// False when the bytes are not a frame at all (no "~" first, no CR last, or
// too short to hold header, CHKSUM and CR).
bool ParseYdtRequest(const std::string& bytes, YdtRequest* request);

// "~" VER ADR CID1 RTN LENGTH INFO CHKSUM CR with the right LENGTH and CHKSUM,
// then the frame faults of `faults`: its RTN in place of `rtn`, a wrong LENGTH
// checksum digit (CHKSUM still matching the spoiled frame), wrong CHKSUM digits.
std::string BuildYdtAnswer(const std::string& ver, int address, const std::string& cid1,
                           const std::string& rtn, const std::string& info,
                           const Faults& faults = Faults{});

// A float as the devices send it: four bytes of an IEEE single, least
// significant first, each as two upper-case hexadecimal digits.
std::string FloatHex(float value);
// One byte as two upper-case hexadecimal digits.
std::string ByteHex(int value);
// A WORD as four upper-case hexadecimal digits, high byte first (the low 16
// bits of `value`).
std::string WordHex(int value);

// Any thread may call it (see DeviceModel); it adds nothing that changes.
class YdtModel : public DeviceModel {
public:
    YdtModel(std::string ver, std::string cid1, int firstAddress, int lastAddress);

    RequestFraming Framing() const override;

    const std::string& Version() const { return m_ver; }
    const std::string& Cid1() const { return m_cid1; }
    bool Serves(int address) const { return address >= m_first && address <= m_last; }

protected:
    // The RTN and INFO for a well-formed request to one of the unit's
    // addresses; false for no answer.
    virtual bool Reply(const YdtRequest& request, std::string* rtn, std::string* info) = 0;

    int AddressOf(const std::string& request) const override;
    std::string Answer(const std::string& request, const Faults& faults) override;

private:
    std::string m_ver;
    std::string m_cid1;
    int m_first;
    int m_last;
};

}  // namespace varnex::sim
