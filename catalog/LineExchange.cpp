/*
 * Writes raw line bytes as text for people, either escaped or as hex pairs.
 */
#include "catalog/LineExchange.h"

#include <cstdio>

namespace varnex::catalog {

std::string ShowBytes(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\\') {
            // Doubled, so that a backslash on the line cannot be read as the start of an escape.
            text += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

std::string HexBytes(const std::string& bytes) {
    std::string text;
    // Unsigned, so that bytes from 0x80 up print as two digits; a negative char would widen to
    // eight.
    for (unsigned char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", c);
        if (!text.empty()) text += ' ';
        text += hex;
    }
    return text;
}

}  // namespace varnex::catalog
