// The SNMP output of the collector: an AgentX subagent of the system's snmpd
// serving the UPS MIB. Each UPS unit is served in a context of its own
// named "<line>-<address>", and one of them (the config's default_ups, else
// the first) in the default context as well. It connects to the master's
// socket, and again whenever the master went away; it sends the MIB's traps
// through the master when a unit's alarms change. It reads unit state only,
// never a line, on a thread of its own: a request never waits on a poller.
// The collector's threads start and stop it (see Output).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "service/Config.h"
#include "service/Output.h"
#include "service/UnitStore.h"

namespace varnex::service {

class SnmpOutput : public Output {
public:
    // The subagent of the config's snmp section; nullptr without one.
    static std::unique_ptr<Output> Make(const ServiceConfig& config, const OutputNeeds& needs);

    SnmpOutput(const ServiceConfig& config, UnitStore& store);
    ~SnmpOutput() override;
    SnmpOutput(const SnmpOutput&) = delete;
    SnmpOutput& operator=(const SnmpOutput&) = delete;

    // Starts the subagent. A master that is not there yet is no failure: it
    // is tried again every ping interval. False with `why` when the agent
    // library cannot start.
    bool Start(std::string* why) override;
    void Stop() override;
    // Its section, the folder of command tables or the UPS units it serves changed.
    bool NeedsRestart(const ServiceConfig& next) const override;

    class Agent;

private:
    SnmpConfig m_config;
    std::string m_hostDir;
    std::vector<std::string> m_upsNames;
    std::unique_ptr<Agent> m_agent;
};

// The UPS units the SNMP output serves, in the order it names them (the
// default UPS is the config's default_ups, else the first of these).
std::vector<std::string> SnmpUpsNames(const ServiceConfig& config);

}  // namespace varnex::service
