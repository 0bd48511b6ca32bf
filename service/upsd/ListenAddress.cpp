/*
 * Splits a listen address into host and port by where its brackets and colons stand, leaving the
 * host itself unchecked. The host is written before the port is parsed, so after a false return
 * the outputs may already have changed.
 */
#include "service/upsd/ListenAddress.h"

#include <cctype>

namespace varnex::upsd {

bool ParseListenAddress(const std::string& text, std::string* host, int* port, std::string* why) {
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        // A bracket closing at index 1 is "[]", an empty address.
        const size_t close = text.find(']');
        if (close == std::string::npos || close == 1) {
            *why = "listen address \"" + text + "\": an IPv6 address goes in [ ]";
            return false;
        }
        *host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                *why = "listen address \"" + text + "\": a \":port\" must follow the ]";
                return false;
            }
            portText = text.substr(close + 2);
            if (portText.empty()) {
                *why = "listen address \"" + text + "\" has no port after the \":\"";
                return false;
            }
        }
    } else {
        const size_t colon = text.find(':');
        // A second colon means a bare IPv6 address: "::1" is refused rather than cut at its first
        // colon.
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
            *why = "listen address \"" + text + "\": put an IPv6 address in [ ]";
            return false;
        }
        *host = text.substr(0, colon);
        if (colon != std::string::npos) {
            portText = text.substr(colon + 1);
            if (portText.empty()) {
                *why = "listen address \"" + text + "\" has no port after the \":\"";
                return false;
            }
        }
    }
    // Reached by an empty text or one like ":3493".
    if (host->empty()) {
        *why = "listen address \"" + text + "\" names no host";
        return false;
    }
    *port = kDefaultPort;
    // Empty here only when no colon was given, so the default port stands.
    if (!portText.empty()) {
        long value = 0;
        for (char c : portText) {
            // Testing before the multiplication keeps the value at 655359 or less, however many
            // digits follow.
            if (!std::isdigit(static_cast<unsigned char>(c)) || value > 65535) {
                *why = "listen address \"" + text + "\": the port is not a number from 0 to 65535";
                return false;
            }
            value = value * 10 + (c - '0');
        }
        // Catches an excess made by the last digit: 65536 passes the loop.
        if (value > 65535) {
            *why = "listen address \"" + text + "\": the port is not a number from 0 to 65535";
            return false;
        }
        *port = static_cast<int>(value);
    }
    return true;
}

}  // namespace varnex::upsd
