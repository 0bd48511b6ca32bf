#include "platform/LineSettings.h"

#include <cstddef>

namespace varnex::platform {
namespace {

const char* const kParityNames[] = {"none", "odd", "even", "mark", "space"};
const char* const kStopBitsNames[] = {"1", "1.5", "2"};

template <size_t N>
const char* NameOf(const char* const (&names)[N], int code) {
    return code >= 0 && static_cast<size_t>(code) < N ? names[code] : nullptr;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(const std::string& text, const char* name) {
    size_t i = 0;
    for (; i < text.size() && name[i] != '\0'; ++i)
        if (LowerAscii(text[i]) != name[i]) return false;
    return i == text.size() && name[i] == '\0';
}

}  // namespace

bool operator==(const LineSettings& a, const LineSettings& b) {
    return a.baudRate == b.baudRate && a.byteSize == b.byteSize && a.parity == b.parity && a.stopBits == b.stopBits;
}

const char* ParityName(int code) { return NameOf(kParityNames, code); }

const char* StopBitsName(int code) { return NameOf(kStopBitsNames, code); }

bool ParseParity(const std::string& text, uint8_t* code) {
    for (uint8_t i = 0; i < sizeof kParityNames / sizeof kParityNames[0]; ++i) {
        if (SameLetters(text, kParityNames[i])) {
            *code = i;
            return true;
        }
    }
    return false;
}

bool ParseStopBits(const std::string& text, uint8_t* code) {
    for (uint8_t i = 0; i < sizeof kStopBitsNames / sizeof kStopBitsNames[0]; ++i) {
        if (text == kStopBitsNames[i]) {
            *code = i;
            return true;
        }
    }
    return false;
}

std::string DescribeLine(const LineSettings& line) {
    const char* parity = ParityName(line.parity);
    const char* stop = StopBitsName(line.stopBits);
    std::string text = std::to_string(line.baudRate) + " " + std::to_string(line.byteSize);
    text += parity != nullptr ? static_cast<char>(parity[0] - 'a' + 'A') : '?';
    return text + (stop != nullptr ? stop : "?");
}

}  // namespace varnex::platform
