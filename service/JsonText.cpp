/*
 * Appends strings, doubles and integers as JSON text to a buffer the caller owns, keeping what is
 * already in it, so a document is built by calling these in turn between the caller's own
 * punctuation.
 */
#include "service/JsonText.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>

namespace varnex::service {

void AppendJsonString(std::string* out, const std::string& text) {
    // ASCII (nearly every text) is escaped here; a text with other bytes
    // takes the library's own path, which checks and replaces the UTF-8.
    for (unsigned char c : text)
        if (c >= 0x80) {
            *out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    static const char kHex[] = "0123456789abcdef";
    out->push_back('"');
    for (unsigned char c : text) {
        if (c >= 0x20 && c != '"' && c != '\\') {
            out->push_back(static_cast<char>(c));
            continue;
        }
        out->push_back('\\');
        switch (c) {
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case '\b': out->push_back('b'); break;
            case '\f': out->push_back('f'); break;
            case '\n': out->push_back('n'); break;
            case '\r': out->push_back('r'); break;
            case '\t': out->push_back('t'); break;
            default:
                *out += "u00";
                out->push_back(kHex[c >> 4]);
                out->push_back(kHex[c & 15]);
        }
    }
    out->push_back('"');
}

void AppendJsonString(std::string* out, const char* text) { AppendJsonString(out, std::string(text)); }

void AppendJsonNumber(std::string* out, double value) {
    if (!std::isfinite(value)) {
        *out += "null";
        return;
    }
    // to_chars writes no terminating zero; the end it returns gives the length.
    char text[64];
    char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
    out->append(text, static_cast<size_t>(end - text));
}

void AppendJsonInt(std::string* out, long long value) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the buffer always
    // suffices and the error code need not be looked at.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out->append(text, static_cast<size_t>(end - text));
}

}  // namespace varnex::service
