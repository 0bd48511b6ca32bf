/*
 * Cuts a request frame into fields, decides whether it earns silence, an error answer or the
 * concrete model's own, and builds the answer frame. Answer drives this: ParseYdtRequest records
 * failed checks without rejecting the frame, the first failed one picks the RTN, and only a
 * request that passes them all reaches Reply. Error answers go through BuildYdtAnswer as well, so
 * the frame faults apply to them too.
 */
#include "sim/YdtModel.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/Hex.h"

namespace varnex::sim {
namespace {

constexpr size_t kInfoStart = 13;      // "~" VER ADR CID1 CID2 LENGTH
constexpr size_t kTail = 5;            // CHKSUM and CR
// LENGTH starts at 1 + 4 * 2 = 9 with its checksum digit; the three LENID digits follow at 10 to
// 12.
constexpr size_t kLengthDigit = 9;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The value of `count` hexadecimal digits, or -1 when one is not a digit.
int StrictHex(const std::string& text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (at + i >= text.size() || !IsHexDigit(text[at + i])) return -1;
        value = value * 16 + HexValue(text[at + i]);
    }
    return value;
}

// Four CHKSUM digits for the frame so far (everything after the "~").
std::string ChecksumText(const std::string& frame) {
    char sum[8] = {};
    FrameChecksum(frame.data() + 1, sum, static_cast<int>(frame.size()) - 1);
    std::string text(sum);
    while (text.size() < 4) text.insert(text.begin(), '0');
    return text.substr(0, 4);
}

// Gives a digit that is sure to differ, 3 becoming 4. F becomes 0 only if HexDigit looks at the
// low four bits alone.
char OtherDigit(char c) { return HexDigit(HexValue(c) + 1); }

}  // namespace

bool ParseYdtRequest(const std::string& bytes, YdtRequest* request) {
    if (request == nullptr || bytes.size() < kInfoStart + kTail || bytes.front() != '~' ||
        bytes.back() != '\r')
        return false;
    YdtRequest r;
    r.ver = bytes.substr(1, 2);
    r.adr = bytes.substr(3, 2);
    r.cid1 = bytes.substr(5, 2);
    r.cid2 = bytes.substr(7, 2);
    r.info = bytes.substr(kInfoStart, bytes.size() - kInfoStart - kTail);
    r.address = StrictHex(bytes, 3, 2);
    const int n = static_cast<int>(bytes.size());
    r.checksumOk = ChecksumOk(bytes.data(), n);
    r.lengthOk = LengthOk(bytes.data(), n);
    // LENID counts INFO characters. A digit that is not hexadecimal gives -1, which no size
    // equals, so it counts as a mismatch.
    r.lenidMatches = StrictHex(bytes, kLengthDigit + 1, 3) == static_cast<int>(r.info.size());
    *request = std::move(r);
    return true;
}

std::string BuildYdtAnswer(const std::string& ver, int address, const std::string& cid1,
                           const std::string& rtn, const std::string& info, const Faults& faults) {
    // substr trims a longer field but pads none: VER, CID1 and RTN must have two characters each,
    // or LENGTH no longer sits at kLengthDigit.
    std::string frame = "~" + ver.substr(0, 2);
    frame += HexDigit(address >> 4);
    frame += HexDigit(address);
    frame += cid1.substr(0, 2);
    frame += (faults.rtn.empty() ? rtn : faults.rtn).substr(0, 2);
    char length[4];
    LengthField(static_cast<int>(info.size()), length);
    frame.append(length, sizeof length);
    if (faults.badLength) frame[kLengthDigit] = OtherDigit(frame[kLengthDigit]);
    frame += info;
    std::string sum = ChecksumText(frame);
    if (faults.badChecksum) sum[3] = OtherDigit(sum[3]);
    frame += sum;
    frame += '\r';
    return frame;
}

std::string FloatHex(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::string text;
    // Shifting puts the low byte first whatever the host's byte order: 1.0f has the bits 3F800000
    // and becomes "0000803F".
    for (int k = 0; k < 4; ++k) text += ByteHex(static_cast<int>((bits >> (8 * k)) & 0xFFu));
    return text;
}

std::string ByteHex(int value) {
    std::string text;
    text += HexDigit(value >> 4);
    text += HexDigit(value);
    return text;
}

std::string WordHex(int value) { return ByteHex((value >> 8) & 0xFF) + ByteHex(value & 0xFF); }

YdtModel::YdtModel(std::string ver, std::string cid1, int firstAddress, int lastAddress)
    : m_ver(std::move(ver)), m_cid1(std::move(cid1)), m_first(firstAddress), m_last(lastAddress) {}

RequestFraming YdtModel::Framing() const {
    RequestFraming framing;
    framing.startByte = '~';
    framing.startRestarts = true;
    framing.endByte = '\r';
    return framing;
}

int YdtModel::AddressOf(const std::string& request) const {
    YdtRequest parsed;
    return ParseYdtRequest(request, &parsed) ? parsed.address : -1;
}

std::string YdtModel::Answer(const std::string& request, const Faults& faults) {
    YdtRequest parsed;
    // An ADR that is not hexadecimal arrives here as -1, which Serves turns down as long as the
    // unit's range starts at 0 or above.
    if (!ParseYdtRequest(request, &parsed) || !Serves(parsed.address)) return std::string();

    const char* error = nullptr;
    if (!parsed.checksumOk) {
        error = kRtnChecksum;
    } else if (!parsed.lengthOk) {
        error = kRtnLength;
    } else if (parsed.ver != m_ver) {
        error = kRtnVersion;
    } else if (parsed.cid1 != m_cid1) {
        error = kRtnCommand;
    } else if (!parsed.lenidMatches) {
        error = kRtnFormat;
    }
    // The answer carries the unit's own VER and CID1, even when the request was refused for having
    // different ones.
    if (error != nullptr) return BuildYdtAnswer(m_ver, parsed.address, m_cid1, error, "", faults);

    // Preset to success, so a Reply that only fills in INFO need not touch it.
    std::string rtn = kRtnOk;
    std::string info;
    if (!Reply(parsed, &rtn, &info)) return std::string();
    return BuildYdtAnswer(m_ver, parsed.address, m_cid1, rtn, info, faults);
}

}  // namespace varnex::sim
