// Runs the answer checks over arbitrary bytes, held in a block of exactly
// their size so that any read past the answer is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/Hex.h"
#include "codec/YdtFrame.h"

namespace {

const char* const kRefused[] = {"01", "02", "03", "04", "05", "E1", nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<char> answer(data, data + size);
    const char* frame = answer.data();
    int n = static_cast<int>(answer.size());

    const varnex::YdtCheckCodes codes{60205, 60204, 60206};
    const varnex::RtnRule rule{kRefused};
    int rc = varnex::CheckYdtAnswer(frame, n, codes, rule);
    if (rc != 0 && rc != codes.length && rc != codes.checksum && rc != codes.rtn) std::abort();

    bool lengthOk = varnex::LengthOk(frame, n);
    bool checksumOk = varnex::ChecksumOk(frame, n);
    bool refused = varnex::RtnRefused(rule, frame, n);
    if ((rc == 0) != (lengthOk && checksumOk && !refused)) std::abort();
    if (varnex::CheckLength(frame, n) != (lengthOk ? 0 : 60205)) std::abort();

    // The CHKSUM text never needs more than five bytes.
    char sum[5];
    varnex::ChecksumOfFrame(frame, sum, n);
    if (std::memchr(sum, '\0', sizeof sum) == nullptr) std::abort();
    varnex::FrameChecksum(frame, sum, n);
    if (std::memchr(sum, '\0', sizeof sum) == nullptr) std::abort();
    return 0;
}
