// How fast a simulated line carries an answer. A pseudo-terminal passes bytes
// at once whatever rate the client set; a paced server hands over each answer
// byte only when it would have crossed a real line: the first after the
// device's turnaround counted from the end of the request, each one a
// character time after the one before.
#pragma once
#include <cstdint>

namespace varnex::sim {

struct LinePacing {
    uint32_t baudRate = 0;  // 0: bytes go out as fast as the terminal takes them
    int dataBits = 8;
    bool parity = false;
    int stopBits = 1;
    int turnaroundMs = 0;   // from the end of the request to the start of the answer

    // Start bit, data bits, parity bit, stop bits: 10 for 8N1, 11 for 8E1 or 8N2.
    int BitsPerCharacter() const { return 1 + dataBits + (parity ? 1 : 0) + stopBits; }
    // Milliseconds one character takes on the line; 0 when unpaced.
    double CharacterMs() const { return baudRate > 0 ? BitsPerCharacter() * 1000.0 / baudRate : 0.0; }
};

}  // namespace varnex::sim
