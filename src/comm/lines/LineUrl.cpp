/*
 * Parses a line address into a LineUrl and derives the name a line is held by. Text that starts
 * with a slash is taken whole as a device path; other text needs a known scheme, a host and a TCP
 * port. The result is built in a local LineUrl, so the caller's changes only on success.
 */
#include "comm/lines/LineUrl.h"

namespace varnex {
namespace {

bool HostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// "HOST:PORT" after the scheme.
bool ParseAuthority(const std::string& rest, const std::string& whole, LineUrl* url, std::string* why) {
    std::string host;
    size_t colon;
    // The brackets keep an IPv6 address's own colons apart from the one before the port:
    // "[::1]:4001" gives host "::1" and port 4001.
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos) return Fail(why, "\"" + whole + "\": an IPv6 address needs its closing ]");
        host = rest.substr(1, close - 1);
        for (char c : host)
            if (!(c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                return Fail(why, "\"" + whole + "\": \"" + host + "\" is not an IPv6 address");
        colon = close + 1;
        if (colon >= rest.size() || rest[colon] != ':')
            return Fail(why, "\"" + whole + "\" names no TCP port (HOST:PORT)");
    } else {
        // Splits at the last colon, so an IPv6 address without brackets leaves colons in host, and
        // HostChar refuses them.
        colon = rest.rfind(':');
        if (colon == std::string::npos) return Fail(why, "\"" + whole + "\" names no TCP port (HOST:PORT)");
        host = rest.substr(0, colon);
        for (char c : host)
            if (!HostChar(c)) return Fail(why, "\"" + whole + "\": \"" + host + "\" is not a host name or address");
    }
    if (host.empty()) return Fail(why, "\"" + whole + "\" names no host");
    const std::string digits = rest.substr(colon + 1);
    // Five digits keep the value at 99999 or less, so the range check below sees the true number.
    // Leading zeros count as digits: "04001" is 4001, "004001" is refused.
    if (digits.empty() || digits.size() > 5) return Fail(why, "\"" + whole + "\": the TCP port must be 1 to 65535");
    unsigned long port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return Fail(why, "\"" + whole + "\": the TCP port must be 1 to 65535");
        port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port == 0 || port > 65535) return Fail(why, "\"" + whole + "\": the TCP port must be 1 to 65535");
    url->host = host;
    url->port = static_cast<uint16_t>(port);
    return true;
}

}  // namespace

bool ParseLineUrl(const std::string& text, LineUrl* url, std::string* why) {
    LineUrl parsed;
    parsed.text = text;
    if (text.empty()) return Fail(why, "no line named");
    // Tested before the scheme is looked for, so a path that contains "://" is still a path.
    if (text[0] == '/') {
        parsed.kind = LineUrl::kSerialPath;
        parsed.path = text;
        *url = parsed;
        return true;
    }
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return Fail(why, "\"" + text + "\" is not a line (tcp://HOST:PORT, rfc2217://HOST:PORT or a device path)");
    // The scheme is compared as written: "TCP" in capitals is refused.
    const std::string name = text.substr(0, scheme);
    if (name == "tcp")
        parsed.kind = LineUrl::kRawTcp;
    else if (name == "rfc2217")
        parsed.kind = LineUrl::kRfc2217;
    else
        return Fail(why, "\"" + text + "\": unknown kind of line \"" + name + "\" (tcp or rfc2217)");
    if (!ParseAuthority(text.substr(scheme + 3), text, &parsed, why)) return false;
    *url = parsed;
    return true;
}

std::string LineIdentity(const LineUrl& url) {
    if (url.kind == LineUrl::kSerialPath) return url.path;
    std::string host = url.host;
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Parsing dropped the brackets; they are put back so that the port stays distinct: host
    // "FE80::1" with port 4001 gives "[fe80::1]:4001".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(url.port);
}

}  // namespace varnex
