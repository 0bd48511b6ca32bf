#include "codec/ComPortOption.h"

namespace varnex::comport {
namespace {

// Bytes of a command's value: four for the baud rate, one for the rest.
int ValueBytes(uint8_t command) { return command == kSetBaudRate ? 4 : 1; }

bool IsReplyTo(uint8_t command) {
    return command == kSetBaudRate || command == kSetDataSize || command == kSetParity ||
           command == kSetStopSize || command == kSetControl || command == kPurgeData;
}

}  // namespace

bool ToWire(const LineSettings& settings, WireSettings* wire, std::string* why) {
    const uint8_t byteSize = settings.byteSize, parity = settings.parity, stopBits = settings.stopBits;
    // Baud rate 0 asks the server for its current rate instead of setting one.
    if (settings.baudRate == 0) {
        if (why) *why = "baud rate 0 cannot be set";
        return false;
    }
    if (byteSize < 5 || byteSize > 8) {
        if (why) *why = "data size " + std::to_string(byteSize) + " cannot be set (5 to 8)";
        return false;
    }
    if (parity > 4) {
        if (why) *why = "parity code " + std::to_string(parity) + " cannot be set (0 to 4)";
        return false;
    }
    if (stopBits > 2) {
        if (why) *why = "stop-bit code " + std::to_string(stopBits) + " cannot be set (0 to 2)";
        return false;
    }
    static const uint8_t kStop[] = {1, 3, 2};
    wire->baudRate = settings.baudRate;
    wire->dataSize = byteSize;
    wire->parity = static_cast<uint8_t>(parity + 1);
    wire->stopSize = kStop[stopBits];
    return true;
}

std::string Command(uint8_t command, uint32_t value) {
    std::string payload(1, static_cast<char>(command));
    // High byte first: 9600 is 0x2580 and goes out as 00 00 25 80. For one-byte commands only the
    // low 8 bits of value are sent.
    for (int shift = 8 * (ValueBytes(command) - 1); shift >= 0; shift -= 8)
        payload.push_back(static_cast<char>((value >> shift) & 0xFF));
    return payload;
}

bool ParseReply(const std::string& payload, Reply* reply) {
    if (payload.empty()) return false;
    const uint8_t code = static_cast<uint8_t>(payload[0]);
    // Smaller codes would wrap round in the subtraction below.
    if (code < kServerOffset) return false;
    const uint8_t command = static_cast<uint8_t>(code - kServerOffset);
    if (!IsReplyTo(command)) return false;
    const int bytes = ValueBytes(command);
    if (static_cast<int>(payload.size()) != 1 + bytes) return false;
    uint32_t value = 0;
    // The cast to uint8_t stops bytes from 0x80 up being sign-extended where char is signed.
    for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<uint8_t>(payload[1 + static_cast<size_t>(i)]);
    reply->command = command;
    reply->value = value;
    return true;
}

std::string Describe(uint8_t command, uint32_t value) {
    switch (command) {
        case kSetBaudRate: return "baud rate " + std::to_string(value);
        case kSetDataSize: return "data size " + std::to_string(value);
        case kSetParity:
            return std::string("parity ") +
                   (value >= 1 && value <= 5 ? platform::ParityName(static_cast<int>(value) - 1)
                                             : ("code " + std::to_string(value)).c_str());
        case kSetStopSize:
            return std::string("stop bits ") +
                   (value == 1 ? "1" : value == 2 ? "2" : value == 3 ? "1.5" : ("code " + std::to_string(value)).c_str());
        case kSetControl: return value == kNoFlowControl ? "no flow control" : "flow control " + std::to_string(value);
        case kPurgeData: return "purge " + std::to_string(value);
        default: return "command " + std::to_string(command);
    }
}

}  // namespace varnex::comport
