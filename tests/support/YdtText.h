// YD/T 1363.3 frames written out for tests: an answer or a request with its
// LENGTH and CHKSUM computed, and a frame with one field spoiled.
#pragma once
#include <string>

#include "codec/Hex.h"
#include "codec/YdtFrame.h"

namespace varnex::test {

// `fields`, then '0' characters up to `length`: INFO as long as a unit sends it
// for a group whose layout ends there (a frame carrying less is not taken for
// that group's answer).
inline std::string FullInfo(std::string fields, size_t length) {
    if (fields.size() < length) fields.append(length - fields.size(), '0');
    return fields;
}

// "~" VER ADR CID1 RTN LENGTH INFO CHKSUM CR.
inline std::string YdtAnswer(const std::string& ver, int address, const std::string& cid1,
                             const std::string& rtn, const std::string& info) {
    std::string frame = "~" + ver;
    frame += HexDigit(address >> 4);
    frame += HexDigit(address);
    frame += cid1 + rtn;
    char length[5] = {};
    LengthField(static_cast<int>(info.size()), length);
    frame += std::string(length, 4) + info;
    char sum[8] = {};
    FrameChecksum(frame.data() + 1, sum, static_cast<int>(frame.size()) - 1);
    frame += std::string(sum, 4);
    frame += '\r';
    return frame;
}

// "~" VER ADR CID1 CID2 LENGTH INFO CHKSUM CR, as a driver sends it.
inline std::string YdtRequest(const std::string& ver, const std::string& cid1, int address, const char* cid2,
                              const std::string& info) {
    char frame[64] = {};
    int n = BuildYdtRequest(YdtHeader{ver.c_str(), cid1.c_str()}, address, cid2, info.c_str(),
                            static_cast<int>(info.size()), frame, sizeof frame);
    return std::string(frame, static_cast<size_t>(n));
}

// The frame with its CHKSUM made right again after a test changed it.
inline std::string WithRightChecksum(std::string frame) {
    char sum[8] = {};
    FrameChecksum(frame.data() + 1, sum, static_cast<int>(frame.size()) - 6);
    frame.replace(frame.size() - 5, 4, sum, 4);
    return frame;
}

// The frame with one character replaced.
inline std::string WithChar(std::string frame, size_t pos, char c) {
    frame[pos] = c;
    return frame;
}

// The frame with its LENGTH checksum digit replaced and its CHKSUM made right again.
inline std::string WithLengthDigit(std::string frame, char digit) {
    frame[9] = digit;
    return WithRightChecksum(frame);
}

// The frame with a CHKSUM digit spoiled (LENGTH left right).
inline std::string WithBadChecksum(std::string frame) {
    char& digit = frame[frame.size() - 2];
    digit = digit == '0' ? '1' : '0';
    return frame;
}

}  // namespace varnex::test
