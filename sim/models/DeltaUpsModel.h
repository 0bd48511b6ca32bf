// The UPS of the ";"-separated text protocol. A request is "~00P003" and a
// three-character command (ten bytes, nothing after them); the answer is
// "~00D" and three digits giving the number of characters after them, then
// the fields, each after a ";", and no end byte:
//
//   STS status    output mode (0 normal, 1 on battery, 2 bypass), battery
//                 state (0 normal, 1 low), input frequency, input voltage,
//                 output frequency, output voltage, output current, load,
//                 temperature, bypass frequency
//   STI input     input lines, input frequency, input voltage, input current,
//                 input fault voltage
//   STO output    output source (0 inverter, 1 battery, 2 bypass), output
//                 frequency, output lines, output voltage, output current,
//                 active power, load
//   STB battery   condition (0 good, 1 weak), status (0 normal, 1 low),
//                 charging (0 floating, 1 charging, 2 discharging), seconds on
//                 battery, minutes left, battery voltage, charge
//   STA alarms    ten flags (1 on): on battery, battery low, overload, over
//                 temperature, input out of range, output fault, bypass out
//                 of range, fan failure, charger failure, inverter fault
//
// Any other command gets "~00D000". One unit on the line (the status of
// address 1 of TextUps.h); its values move a little from poll to poll.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sim/models/PollCountingModel.h"

namespace varnex::sim {

struct DeltaField {
    std::string name;
    std::string value;
    std::string unit;
};

// Any thread may call it: its only state is the atomic poll count.
class DeltaUpsModel : public PollCountingModel {
public:
    RequestFraming Framing() const override;

    // The fields the unit reports for `command` at its poll number `poll`
    // (empty for a command it does not know).
    static std::vector<DeltaField> Fields(const std::string& command, int poll,
                                          UpsSupply supply = UpsSupply::kAsAddressSays);
    // The answer text for those fields.
    static std::string AnswerText(const std::vector<DeltaField>& fields);
    // The commands it knows, in group order.
    static const std::vector<std::string>& Commands();

protected:
    std::string Answer(const std::string& request, const Faults& faults) override;
};

}  // namespace varnex::sim
