// A body gzipped by the server itself, at a level of its choosing: the
// HTTP library compresses at zlib's default level only, which costs a
// large scrape several times what the fastest level does.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace varnex::service {

// zlib's fastest level: a scrape of text this repetitive still shrinks some 35 times.
constexpr int kScrapeGzipLevel = 1;

// The pieces, in their order, as one gzip stream; "" when zlib fails.
std::string Gzip(const std::vector<std::string_view>& pieces, int level);

// True when a request's Accept-Encoding takes gzip.
bool AcceptsGzip(const std::string& acceptEncoding);

}  // namespace varnex::service
