/*
 * Rewrites text for outputs that need valid UTF-8 or a single log line, copying what is already
 * fit.
 */
#include "service/TextSafety.h"

#include "log/LogText.h"

namespace varnex::service {

std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const int n = Utf8CharLength(text.data() + i, text.size() - i);
        if (n > 0) {
            out.append(text, i, static_cast<size_t>(n));
            i += static_cast<size_t>(n);
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string OneLogLine(const std::string& text) {
    std::string out(text.size() + 1, '\0');
    size_t length = EscapeLogText(text.data(), text.size(), &out[0], out.size());
    // Escaping can lengthen the text: "a", a line break and "b" are 3 bytes but 4 escaped, so a
    // second pass gets a buffer of 5.
    if (length > text.size()) {
        out.assign(length + 1, '\0');
        length = EscapeLogText(text.data(), text.size(), &out[0], out.size());
    }
    out.resize(length);
    return out;
}

}  // namespace varnex::service
