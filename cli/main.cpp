// varnex: list the device types, read, poll and set devices through the
// library, serve simulated devices, or run the whole road on simulated units.
#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/ExitCodes.h"

int main(int argc, char** argv) {
    CLI::App app{"varnex: reads power and environment monitoring devices through the Varnex library"};
    app.require_subcommand(1);
    app.footer("Example:\n  varnex list\n  varnex demo\n  varnex VERB --help");
    int exitCode = 0;
    varnex::cli::AddListCommand(app, &exitCode);
    varnex::cli::AddReadCommand(app, &exitCode);
    varnex::cli::AddPollCommand(app, &exitCode);
    varnex::cli::AddSetCommand(app, &exitCode);
    varnex::cli::AddSimCommand(app, &exitCode);
    varnex::cli::AddDemoCommand(app, &exitCode);
#ifndef _WIN32
    varnex::cli::AddServeCommand(app, &exitCode);
#endif
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int rc = app.exit(error);
        return rc == 0 ? varnex::cli::kExitOk : varnex::cli::kExitUsage;
    }
    return exitCode;
}
