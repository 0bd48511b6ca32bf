// The COM-PORT option of telnet (RFC 2217): the messages that set a device
// server's serial line and purge its buffers, and the server's replies. Pure:
// payloads in and out; Telnet.h frames them as subnegotiations of kComPort.
#pragma once
#include <cstdint>
#include <string>

#include "platform/LineSettings.h"

namespace varnex::comport {

// Client commands; the server answers each with the same code plus kServerOffset.
constexpr uint8_t kSignature = 0;
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;

// Values of kSetControl and kPurgeData this line uses.
constexpr uint32_t kNoFlowControl = 1;
constexpr uint32_t kPurgeReceiveBuffer = 1;  // what the server received from the device

// A line's settings as the option writes them.
struct WireSettings {
    uint32_t baudRate = 0;
    uint8_t dataSize = 8;  // 5 to 8
    uint8_t parity = 1;    // 1 none, 2 odd, 3 even, 4 mark, 5 space
    uint8_t stopSize = 1;  // 1 one, 2 two, 3 one and a half
};

// From the library's codes (parity 0 none .. 4 space, stop 0 one, 1 one and
// a half, 2 two). False, with *why, for a value the option cannot carry.
bool ToWire(const LineSettings& settings, WireSettings* wire, std::string* why);

// The payload of a client command: the command byte and its value, in
// network byte order (the baud rate in four bytes, the others in one).
std::string Command(uint8_t command, uint32_t value);

struct Reply {
    uint8_t command = 0;  // the client command it answers (the code minus kServerOffset)
    uint32_t value = 0;
};
// A server's reply to a setting or a purge. False for anything else (a
// notification, a client's command, a short or over-long payload).
bool ParseReply(const std::string& payload, Reply* reply);

// "baud rate 9600", "parity even", ...: for the reasons of a refused open.
std::string Describe(uint8_t command, uint32_t value);

}  // namespace varnex::comport
