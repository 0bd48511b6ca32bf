// The UPS of 7-bit binary frames. A request is two bytes: a command number
// and a CR. The answer is four bytes, each below 0x80: the command (its low
// 7 bits), the value's high 7 bits, its low 7 bits, and a check byte, the low
// 7 bits of the sum of the first three. No end byte.
//
//   65 ("A")  output voltage, 0.1 V    66 ("B")  battery voltage, 0.1 V
//   67 ("C")  load, %
//
// Any other command, or a request whose second byte is not a CR, gets no
// answer. One unit on the line; its values move a little from poll to poll.
// The frame fault "bad checksum" spoils the check byte.
#pragma once
#include <string>

#include "sim/models/PollCountingModel.h"

namespace varnex::sim {

// Any thread may call it: its only state is the atomic poll count.
class SK6000Model : public PollCountingModel {
public:
    static constexpr int kOutputVoltage = 65;
    static constexpr int kBatteryVoltage = 66;
    static constexpr int kLoad = 67;

    RequestFraming Framing() const override;

    // What the unit reports for `command` at its poll number `poll`; -1 for
    // a command it does not know.
    static int ValueOf(int command, int poll);

protected:
    std::string Answer(const std::string& request, const Faults& faults) override;
};

}  // namespace varnex::sim
