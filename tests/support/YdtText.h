// YD/T 1363.3 frames written out for tests: an answer with its LENGTH and
// CHKSUM computed, and a frame with one field spoiled.
#pragma once
#include <string>

#include "codec/Hex.h"

namespace varnex::test {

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

}  // namespace varnex::test
