#include "service/metrics/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace varnex::service {

std::string Gzip(const std::vector<std::string_view>& pieces, int level) {
    z_stream z{};
    // 16 + the window bits: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out;
    size_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    out.reserve(total / 16 + 1024);
    char chunk[1 << 16];
    bool ok = true;
    const auto drain = [&](int flush) {
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk);
            z.avail_out = sizeof chunk;
            const int result = deflate(&z, flush);
            if (result == Z_STREAM_ERROR) {
                ok = false;
                return;
            }
            out.append(chunk, sizeof chunk - z.avail_out);
        } while (z.avail_out == 0);
    };
    const auto give = [&](std::string_view piece) {
        while (!piece.empty() && ok) {
            // zlib counts in uInt: a piece past that is given in parts.
            const size_t part = std::min<size_t>(piece.size(), std::numeric_limits<uInt>::max());
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
            z.avail_in = static_cast<uInt>(part);
            drain(Z_NO_FLUSH);
            piece.remove_prefix(part);
        }
    };
    // Small pieces (one a family of a unit) are gathered first: a call of
    // zlib per piece would cost more than the compression.
    constexpr size_t kGather = 64 * 1024;
    std::string gathered;
    gathered.reserve(kGather);
    for (std::string_view piece : pieces) {
        if (gathered.size() + piece.size() > kGather) {
            give(gathered);
            gathered.clear();
        }
        if (piece.size() >= kGather) give(piece);
        else gathered.append(piece.data(), piece.size());
    }
    give(gathered);
    if (ok) drain(Z_FINISH);
    deflateEnd(&z);
    return ok ? out : std::string();
}

bool AcceptsGzip(const std::string& acceptEncoding) { return acceptEncoding.find("gzip") != std::string::npos; }

}  // namespace varnex::service
