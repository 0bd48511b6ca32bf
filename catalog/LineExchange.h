// One exchange on a line as the tools show it: the request's bytes and the
// answer's, and the two ways of writing bytes for people.
#pragma once
#include <string>

namespace varnex::catalog {

struct LineExchange {
    std::string sent;      // the request's bytes
    std::string received;  // the answer's bytes; empty: nothing came back
};

// Printable characters as they are, CR as \r, LF as \n, others as \xHH.
std::string ShowBytes(const std::string& bytes);
// "7E 32 30 ..." (upper case, space-separated).
std::string HexBytes(const std::string& bytes);

}  // namespace varnex::catalog
