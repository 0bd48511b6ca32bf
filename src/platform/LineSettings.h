// The settings of a serial line: its rate and its character frame, in the
// Windows codes the host passes. The library's lines are opened with them,
// the device-type table gives a type's usual ones, and the tools read and
// show them. Plain data: any thread may use it.
#pragma once
#include <cstdint>
#include <string>

namespace varnex::platform {

struct LineSettings {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;  // 5 to 8
    uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
};

bool operator==(const LineSettings& a, const LineSettings& b);
inline bool operator!=(const LineSettings& a, const LineSettings& b) { return !(a == b); }

// "none", "odd", "even", "mark", "space"; nullptr for a code past them.
const char* ParityName(int code);
// "1", "1.5", "2"; nullptr for a code past them.
const char* StopBitsName(int code);
// The code of a parity's name, letter case aside; false for any other text.
bool ParseParity(const std::string& text, uint8_t* code);
// The code of "1", "1.5" or "2"; false for any other text.
bool ParseStopBits(const std::string& text, uint8_t* code);
// "9600 8N1", "1200 7E1.5": rate, data bits, parity's letter, stop bits. A
// code past the names shows as "?".
std::string DescribeLine(const LineSettings& line);

}  // namespace varnex::platform

namespace varnex {
using platform::LineSettings;
}  // namespace varnex
