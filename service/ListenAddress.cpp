/*
 * Splits a listen address into host and port, and joins the two again. Parsing first cuts the text
 * at the bracket or the single colon, then checks the host, then the port. `out` is written only
 * after every check has passed, so a refused text leaves it as it was.
 */
#include "service/ListenAddress.h"

#include <cctype>

namespace varnex::service {
namespace {

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool ParseListenAddress(const std::string& text, int defaultPort, ListenAddress* out, std::string* why) {
    const std::string shown = "listen address \"" + text + "\"";
    std::string host;
    std::string portText;
    bool portGiven = false;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        // A close of 1 is "[]", with no address between the brackets.
        if (close == std::string::npos || close == 1) {
            *why = shown + ": an IPv6 address goes in [ ]";
            return false;
        }
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                *why = shown + ": a \":port\" must follow the ]";
                return false;
            }
            portGiven = true;
            portText = text.substr(close + 2);
        }
    } else {
        // Two colons without brackets cannot be split reliably: in "::1:80" the 80 may be a port
        // or a part of the address.
        const size_t colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
            *why = shown + ": put an IPv6 address in [ ]";
            return false;
        }
        // Without a colon, `colon` is npos and substr takes the whole text.
        host = text.substr(0, colon);
        if (colon != std::string::npos) {
            portGiven = true;
            portText = text.substr(colon + 1);
        }
    }
    if (host.empty()) {
        *why = shown + " names no host";
        return false;
    }
    if (AllDigits(host)) {
        *why = shown + " is a port without its host: write HOST:PORT, such as 127.0.0.1:" + std::to_string(defaultPort);
        return false;
    }
    int port = defaultPort;
    if (portGiven) {
        if (portText.empty()) {
            *why = shown + " has no port after the \":\"";
            return false;
        }
        const std::string digits = portText[0] == '+' ? portText.substr(1) : portText;
        long value = 0;
        bool number = AllDigits(digits);
        // Stopping at the first digit that passes 65535 keeps a long run of digits from
        // overflowing `value`: "65536" fails at its last digit, while "00080" gives 80.
        for (size_t i = 0; number && i < digits.size(); ++i) {
            value = value * 10 + (digits[i] - '0');
            if (value > 65535) number = false;
        }
        if (!number) {
            *why = shown + ": the port is not a number from 0 to 65535";
            return false;
        }
        port = static_cast<int>(value);
    }
    out->host = host;
    out->port = port;
    return true;
}

std::string ShowListenAddress(const ListenAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace varnex::service
