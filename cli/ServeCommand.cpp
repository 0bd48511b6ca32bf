// varnex serve: the collector. Polls the lines of a config file and publishes
// every reading to an MQTT broker and a Prometheus endpoint until stopped.
#include <CLI/CLI.hpp>

#include <memory>

#include "cli/Commands.h"
#include "cli/Environment.h"
#include "service/Serve.h"

namespace varnex::cli {

void AddServeCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<service::ServeOptions>();
    CLI::App* serve = app.add_subcommand("serve", "poll the lines of a config file and publish to MQTT and Prometheus");
    serve->add_option("--config", o->configPath, "the collector's YAML file")->required();
    serve->add_flag("--check", o->check, "read and check the file, print the plan of lines, units and outputs, exit");
    serve->footer(
        "Example:\n  varnex serve --config /etc/varnex/serve.yaml --check\n  varnex serve --config /etc/varnex/serve.yaml\n"
        "Signals: SIGTERM or SIGINT stop it (units published offline), SIGHUP reads the file again.");
    serve->callback([o, exitCode] {
        o->defaultHost = ResolveHostDir("");
        *exitCode = service::RunServe(*o);
    });
}

}  // namespace varnex::cli
