// The YD/T 1363.3 ASCII frame: "~", VER, ADR, CID1, CID2 (RTN in answers),
// LENGTH, INFO, CHKSUM, CR. Requests are built, answers checked, from data.
#pragma once

namespace varnex {

// What a driver's requests share: version and device type.
struct YdtHeader {
    const char* ver;   // two characters, e.g. "20"
    const char* cid1;  // two characters, e.g. "46"
};

// Builds a request for `address` (its low byte as two hex digits) with the
// two characters of `cid2` and `infoLength` characters of `info`. Returns the
// frame length (18 + infoLength), or 0 when it does not fit `cap`.
int BuildYdtRequest(const YdtHeader& header, int address, const char* cid2, const char* info,
                    int infoLength, char* out, int cap);

// The RTN texts a driver refuses (a null-terminated list of two-character texts).
struct RtnRule {
    const char* const* refused;
};
// True when the answer's RTN (positions 7 and 8) is one of the refused texts.
bool RtnRefused(const RtnRule& rule, const char* answer, int n);

// The codes a driver returns for each failed check, tested in this order.
struct YdtCheckCodes {
    int length;    // LENGTH checksum digit wrong (or the answer too short to hold LENGTH)
    int checksum;  // CHKSUM wrong
    int rtn;       // RTN refused
};
// 0 when the answer of n bytes passes the LENGTH, CHKSUM and RTN checks.
int CheckYdtAnswer(const char* answer, int n, const YdtCheckCodes& codes, const RtnRule& rtn);

}  // namespace varnex
