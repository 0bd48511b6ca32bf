// A unit that only has to be on the line: it takes whatever it is sent (cut
// at each CR) and never answers. For the device types whose driver opens the
// port and then talks to nobody.
#pragma once
#include <string>

#include "sim/DeviceModel.h"

namespace varnex::sim {

// Any thread may call it: it holds nothing that changes.
class PresenceModel : public DeviceModel {
public:
    RequestFraming Framing() const override {
        RequestFraming framing;
        framing.endByte = '\r';
        return framing;
    }

protected:
    std::string Answer(const std::string& /*request*/, const Faults& /*faults*/) override {
        return std::string();
    }
};

}  // namespace varnex::sim
