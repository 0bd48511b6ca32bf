// The YD/T 1363.3 ASCII frame: "~", VER, ADR, CID1, CID2 (RTN in answers),
// LENGTH, INFO, CHKSUM, CR. Requests are built, answers checked, from data.
#pragma once
#include <array>

namespace varnex {

// What a driver's requests share: version and device type.
struct YdtHeader {
    const char* ver = nullptr;   // two characters, e.g. "20"
    const char* cid1 = nullptr;  // two characters, e.g. "46"
};

// Builds a request for `address` (its low byte as two hex digits) with the
// two characters of `cid2` and `infoLength` characters of `info`. Returns the
// frame length (18 + infoLength), or 0 when it does not fit `cap`, or when
// `cid2` or `info` is shorter than it must be.
int BuildYdtRequest(const YdtHeader& header, int address, const char* cid2, const char* info,
                    int infoLength, char* out, int cap);
// As BuildYdtRequest, but the `infoLength` bytes of `info` are taken as they
// are, NUL bytes included (the caller guarantees that many readable bytes).
int BuildYdtRequestRawInfo(const YdtHeader& header, int address, const char* cid2,
                           const char* info, int infoLength, char* out, int cap);

// How a driver judges the RTN of an answer (positions 7 and 8). Two forms:
// - as text: `refused` lists two-character texts (exact, case-sensitive) that
//   are refused with the driver's RTN code;
// - as a number (`numeric`): the two characters read as a decimal number the
//   way atoi reads them (blanks, a sign, leading digits; no digit gives 0).
//   0 is accepted. A number in `numbers` (0-terminated) is refused, with the
//   number itself as the code when `numberIsCode`, else with the RTN code.
//   Any other number gives `otherCode` (0: accepted, e.g. 65535: refused).
// In the text form, `accepted` (when given) lists the only texts accepted:
// every other RTN, or an answer too short to hold one, is refused with the
// driver's RTN code, and `refused` is not consulted.
struct RtnRule {
    const char* const* refused = nullptr;
    bool numeric = false;
    const int* numbers = nullptr;
    bool numberIsCode = false;
    int otherCode = 0;
    const char* const* accepted = nullptr;
};
// True when the answer's RTN (positions 7 and 8) is one of the refused texts.
bool RtnRefused(const RtnRule& rule, const char* answer, int n);
// The RTN read as atoi reads a two-character text.
int RtnNumber(const char* answer, int n);
// 0 when the rule accepts the answer's RTN, else the code to return
// (`rtnCode` for a refused text, or as the numeric form says).
int RtnVerdict(const RtnRule& rule, int rtnCode, const char* answer, int n);

// The INFO characters a whole answer of n bytes (from its "~" to its CR)
// carries: what lies between LENGTH and CHKSUM; 0 for a frame too short to
// hold any.
int YdtInfoCarried(int n);

// One answer check.
enum class YdtCheck : unsigned char { kEnd = 0, kLength, kChecksum, kRtn };

// The codes a driver returns for each failed check, and the order in which
// the checks run (kEnd ends the list early: a check left out is not made).
struct YdtCheckCodes {
    int length = 0;    // LENGTH checksum digit wrong (or the answer too short to hold LENGTH)
    int checksum = 0;  // CHKSUM wrong
    int rtn = 0;       // RTN refused (the text form, or the numeric form's refusals)
    std::array<YdtCheck, 3> order = {YdtCheck::kLength, YdtCheck::kChecksum, YdtCheck::kRtn};
};
// 0 when the answer of n bytes passes the checks, else the code of the first
// that fails; `failed` (when given) receives that check, kEnd when none.
int CheckYdtAnswer(const char* answer, int n, const YdtCheckCodes& codes, const RtnRule& rtn,
                   YdtCheck* failed = nullptr);

}  // namespace varnex
