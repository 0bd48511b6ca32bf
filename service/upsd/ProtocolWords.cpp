/*
 * Splits a request line into words and, in the other direction, makes arbitrary text fit for one
 * line of an answer. SplitWords undoes quotes and backslashes, while Quoted first cleans the text
 * through OneLineText and then adds them.
 */
#include "service/upsd/ProtocolWords.h"

namespace varnex::upsd {

bool SplitWords(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == n) break;
        std::string word;
        bool quoted = false;
        // Quotes toggle inside a word and are not kept, so a"b c"d is the single word ab cd, and a
        // bare pair of quotes is an empty word. A backslash takes the next character literally,
        // outside quotes as well.
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            const char c = line[i++];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\') {
                if (i == n) return false;
                word += line[i++];
            } else {
                word += c;
            }
        }
        if (quoted) return false;
        words->push_back(word);
    }
    return true;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0.
size_t SequenceLength(const std::string& text, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong form
        if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong form
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // Must come before the reads of the following bytes: a sequence cut off by the end of the text
    // counts as malformed.
    if (i + length > text.size()) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string OneLineText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = SequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
            // Skips one byte only, so that a good character after a broken lead survives: C3 41
            // becomes U+FFFD followed by A.
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += ' ';
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    // Going byte by byte is sound because in valid UTF-8 neither a quote nor a backslash can occur
    // inside a longer sequence.
    for (char c : OneLineText(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace varnex::upsd
