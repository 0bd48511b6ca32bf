// The UPS network protocol output of the collector: the listener of
// service/upsd/ answering from the unit store, with the options of the
// config's upsd section. It reads unit state only, never a line.
#pragma once
#include <memory>
#include <string>

#include "service/Config.h"
#include "service/upsd/StoreUpsSource.h"
#include "service/UnitStore.h"
#include "service/upsd/Listener.h"

namespace varnex::service {

class UpsdOutput {
public:
    UpsdOutput(const ServiceConfig& config, const UnitStore& store);
    ~UpsdOutput();
    UpsdOutput(const UpsdOutput&) = delete;
    UpsdOutput& operator=(const UpsdOutput&) = delete;

    // Binds and starts answering; false with `why` when the address cannot be bound.
    bool Start(std::string* why);
    void Stop();

private:
    StoreUpsSource m_source;
    std::string m_listen;
    std::unique_ptr<upsd::Listener> m_listener;
};

// The listener's options from the config: its users, bounds and the folder of command tables.
upsd::ListenerOptions ListenerOptionsOf(const ServiceConfig& config);

}  // namespace varnex::service
