// An output of the collector: something that serves the units' state to the
// outside (a broker, an HTTP endpoint, a protocol listener, an SNMP master).
// It reads the unit store, never a line, on threads of its own, so that no
// poller waits on it. Each output has a folder of its own under service/ and
// a section of its own in the config; the collector holds the list of kinds
// (Outputs.cpp), makes an output from the config, starts it, asks it on a
// reload whether the new config needs it restarted, and tries one that could
// not start again later. Start, Stop and NeedsRestart are called by the
// collector's threads one at a time; Problem by any thread while it runs.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/Config.h"
#include "service/SetTarget.h"
#include "service/UnitStore.h"

namespace varnex::service {

// What an output may take from the collector; all of it outlives the output.
struct OutputNeeds {
    UnitStore& store;  // the units' state, and its change events (UnitStore::AddListener)
    SetTarget& sets;   // where set commands received go: the pollers
    // What is wrong with the collector, one line each; empty when healthy.
    std::function<std::vector<std::string>()> problems;
};

class Output {
public:
    virtual ~Output() = default;
    // Starts serving; false with `why` (and nothing left running) when it
    // cannot. A peer not there yet (a broker, a master agent) is no failure:
    // the output keeps trying on its own.
    virtual bool Start(std::string* why) = 0;
    // Stops serving and lets go of everything it holds; a stopped output is
    // not started again (the collector makes a new one).
    virtual void Stop() = 0;
    // True when `next` changes anything this output was made with: the
    // collector then stops it and makes a new one from `next`.
    virtual bool NeedsRestart(const ServiceConfig& next) const = 0;
    // "" while all is well, else what is wrong while it runs (a broker not reached).
    virtual std::string Problem() const { return ""; }
};

// One kind of output: its name (that of its config section, as the log and
// the health check show it) and how one is made.
struct OutputKind {
    std::string name;
    // The output of `config`, not started; nullptr when the config has no section for it.
    std::function<std::unique_ptr<Output>(const ServiceConfig& config, const OutputNeeds& needs)> make;
};

// Every kind of output the collector has, in the order they start (they stop the other way round).
std::vector<OutputKind> OutputKinds();

}  // namespace varnex::service
