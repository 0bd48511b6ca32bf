/*
 * Answers a two-byte request with a four-byte frame of 7-bit values. Answer checks the CR, asks
 * ValueOf for the reading at the current poll, and counts the poll only once the command proves
 * known.
 */
#include "sim/models/SK6000Model.h"

#include "sim/models/TextUps.h"

namespace varnex::sim {

RequestFraming SK6000Model::Framing() const {
    RequestFraming framing;
    framing.fixedLength = 2;
    return framing;
}

int SK6000Model::ValueOf(int command, int poll) {
    const TextUpsStatus s = TextUpsStatusOf(1, poll);
    switch (command) {
        // Adding 0.5 rounds to the nearest tenth: 220.36 V gives 2204.
        case kOutputVoltage: return static_cast<int>(s.outputVoltage * 10.0 + 0.5);
        case kBatteryVoltage: return static_cast<int>(s.batteryVoltage * 10.0 + 0.5);
        case kLoad: return s.load;
        default: return -1;
    }
}

std::string SK6000Model::Answer(const std::string& request, const Faults& faults) {
    if (request.size() != 2 || request[1] != '\r') return std::string();
    const int command = static_cast<unsigned char>(request[0]);
    const int value = ValueOf(command, Polls());
    if (value < 0) return std::string();
    CountPoll();
    std::string frame(4, '\0');
    frame[0] = static_cast<char>(command & 0x7F);
    // For example, 2204 splits into 17 and 28, since 17 * 128 + 28 = 2204.
    frame[1] = static_cast<char>((value >> 7) & 0x7F);
    frame[2] = static_cast<char>(value & 0x7F);
    int check = (frame[0] + frame[1] + frame[2]) & 0x7F;
    if (faults.badChecksum) check = (check + 1) & 0x7F;
    frame[3] = static_cast<char>(check);
    return frame;
}

}  // namespace varnex::sim
