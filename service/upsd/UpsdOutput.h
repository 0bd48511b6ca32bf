// The UPS network protocol output of the collector: the listener of
// service/upsd/ answering from the unit store, with the options of the
// config's upsd section. It reads unit state only, never a line. The
// collector's threads start and stop it (see Output).
#pragma once
#include <memory>
#include <string>

#include "service/Config.h"
#include "service/Output.h"
#include "service/upsd/StoreUpsSource.h"
#include "service/UnitStore.h"
#include "service/upsd/Listener.h"

namespace varnex::service {

class UpsdOutput : public Output {
public:
    // The listener of the config's upsd section; nullptr without one.
    static std::unique_ptr<Output> Make(const ServiceConfig& config, const OutputNeeds& needs);

    UpsdOutput(const ServiceConfig& config, const UnitStore& store);
    ~UpsdOutput() override;
    UpsdOutput(const UpsdOutput&) = delete;
    UpsdOutput& operator=(const UpsdOutput&) = delete;

    // Binds and starts answering; false with `why` when the address cannot be bound.
    bool Start(std::string* why) override;
    void Stop() override;
    // Its section or the folder of command tables changed.
    bool NeedsRestart(const ServiceConfig& next) const override;

private:
    UpsdConfig m_config;
    std::string m_hostDir;
    StoreUpsSource m_source;
    std::string m_listen;
    std::unique_ptr<upsd::Listener> m_listener;
};

// The listener's options from the config: its users, bounds and the folder of command tables.
upsd::ListenerOptions ListenerOptionsOf(const ServiceConfig& config);

}  // namespace varnex::service
