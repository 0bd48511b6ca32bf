#include "codec/YdtFrame.h"

#include "codec/Hex.h"

namespace varnex {

namespace {

constexpr int kFrameOverhead = 18;   // "~" VER ADR CID1 CID2 LENGTH ... CHKSUM CR
constexpr int kHeaderLength = 13;    // "~" VER ADR CID1 CID2 LENGTH
// The largest count that three hex digits can express, 4095; the fourth character of LENGTH is its
// check digit.
constexpr int kMaxInfoLength = 0xFFF;
// RTN stands where a request has CID2: after "~" at 0, VER at 1-2, ADR at 3-4 and CID1 at 5-6.
constexpr int kRtnPos = 7;

// True when `text` holds at least two characters (reads no further than its NUL).
bool HasTwo(const char* text) { return text != nullptr && text[0] != '\0' && text[1] != '\0'; }

// True when `info` holds `length` characters before any NUL.
bool HasLength(const char* info, int length) {
    // An empty INFO needs no pointer, so null passes here.
    if (length == 0) return true;
    if (info == nullptr) return false;
    for (int i = 0; i < length; ++i) {
        if (info[i] == '\0') return false;
    }
    return true;
}

}  // namespace

namespace {

int BuildFrame(const YdtHeader& header, int address, const char* cid2, const char* info,
               int infoLength, char* out, int cap) {
    int total = kFrameOverhead + infoLength;
    // Tested before the first write, so a refused frame leaves `out` untouched. A `cap` equal to
    // `total` is enough, but then no terminator follows the CR.
    if (cap < total) return 0;

    int at = 0;
    out[at++] = '~';
    out[at++] = header.ver[0];
    out[at++] = header.ver[1];
    unsigned adr = static_cast<unsigned>(address) & 0xFFu;   // the low byte, high digit first
    out[at++] = HexDigit(static_cast<int>(adr >> 4));
    out[at++] = HexDigit(static_cast<int>(adr));
    out[at++] = header.cid1[0];
    out[at++] = header.cid1[1];
    out[at++] = cid2[0];
    out[at++] = cid2[1];
    LengthField(infoLength, out + at);
    at += 4;
    for (int i = 0; i < infoLength; ++i) out[at++] = info[i];

    char sum[8] = {};
    // The sum runs from VER to the end of INFO, 12 + infoLength characters; "~" is left out, and
    // INFO must already be in place.
    FrameChecksum(out + 1, sum, kHeaderLength - 1 + infoLength);
    for (int i = 0; i < 4; ++i) out[at++] = sum[i];
    out[at++] = '\r';
    // A terminator when there is room, so that the frame can also be read as text.
    if (cap > total) out[total] = '\0';
    return total;
}

bool HeaderUsable(const YdtHeader& header, const char* cid2, char* out) {
    return out != nullptr && HasTwo(header.ver) && HasTwo(header.cid1) && HasTwo(cid2);
}

}  // namespace

int BuildYdtRequest(const YdtHeader& header, int address, const char* cid2, const char* info,
                    int infoLength, char* out, int cap) {
    if (!HeaderUsable(header, cid2, out)) return 0;
    if (infoLength < 0 || infoLength > kMaxInfoLength || !HasLength(info, infoLength)) return 0;
    return BuildFrame(header, address, cid2, info, infoLength, out, cap);
}

int BuildYdtRequestRawInfo(const YdtHeader& header, int address, const char* cid2,
                           const char* info, int infoLength, char* out, int cap) {
    if (!HeaderUsable(header, cid2, out)) return 0;
    // Only the pointer can be checked here: a NUL counts as data, so a wrong `infoLength` would
    // read past the caller's bytes.
    if (infoLength < 0 || infoLength > kMaxInfoLength || (infoLength > 0 && info == nullptr))
        return 0;
    return BuildFrame(header, address, cid2, info, infoLength, out, cap);
}

namespace {

// True when the answer's RTN is one of the two-character texts of `list`.
bool RtnListed(const char* const* list, const char* answer, int n) {
    if (answer == nullptr || list == nullptr || n < kRtnPos + 2) return false;
    for (const char* const* entry = list; *entry != nullptr; ++entry) {
        const char* text = *entry;
        // The test for an empty entry comes first, so that text[1] is never read behind its
        // terminator.
        if (text[0] != '\0' && text[0] == answer[kRtnPos] && text[1] == answer[kRtnPos + 1]) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool RtnRefused(const RtnRule& rule, const char* answer, int n) {
    return RtnListed(rule.refused, answer, n);
}

// " 7" gives 7, "-5" gives -5, "1A" gives 1 and "E1" gives 0, the same 0 as for an answer too
// short to hold RTN.
int RtnNumber(const char* answer, int n) {
    if (answer == nullptr || n < kRtnPos + 2) return 0;
    const char* p = answer + kRtnPos;
    const char* end = p + 2;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int number = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) number = number * 10 + (*p - '0');
    return negative ? -number : number;
}

int RtnVerdict(const RtnRule& rule, int rtnCode, const char* answer, int n) {
    if (!rule.numeric) {
        // An answer too short for RTN matches no entry, so it is refused here but passes with a
        // `refused` list.
        if (rule.accepted != nullptr) return RtnListed(rule.accepted, answer, n) ? 0 : rtnCode;
        return RtnRefused(rule, answer, n) ? rtnCode : 0;
    }
    if (answer == nullptr || n < kRtnPos + 2) return 0;
    int number = RtnNumber(answer, n);
    if (number == 0) return 0;
    if (rule.numbers != nullptr) {
        // The list's 0 terminator cannot hide a match, since number 0 was accepted above.
        for (const int* listed = rule.numbers; *listed != 0; ++listed)
            if (*listed == number) return rule.numberIsCode ? number : rtnCode;
    }
    return rule.otherCode;
}

int YdtInfoCarried(int n) { return n > kFrameOverhead ? n - kFrameOverhead : 0; }

int CheckYdtAnswer(const char* answer, int n, const YdtCheckCodes& codes, const RtnRule& rtn,
                   YdtCheck* failed) {
    if (failed != nullptr) *failed = YdtCheck::kEnd;
    for (YdtCheck check : codes.order) {
        int code = 0;
        switch (check) {
            case YdtCheck::kEnd: return 0;
            case YdtCheck::kLength: code = LengthOk(answer, n) ? 0 : codes.length; break;
            case YdtCheck::kChecksum: code = ChecksumOk(answer, n) ? 0 : codes.checksum; break;
            case YdtCheck::kRtn: code = RtnVerdict(rtn, codes.rtn, answer, n); break;
        }
        // A check fails only through a nonzero code: with codes.length left at 0, a bad LENGTH
        // goes unreported and the next check runs.
        if (code != 0) {
            if (failed != nullptr) *failed = check;
            return code;
        }
    }
    return 0;
}

}  // namespace varnex
