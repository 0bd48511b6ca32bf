// varnex: read a device through the library, serve simulated devices, or run
// the whole road on simulated battery monitors.
#include <CLI/CLI.hpp>

#include "cli/Commands.h"

int main(int argc, char** argv) {
    CLI::App app{"varnex: reads power and environment monitoring devices through the Varnex library"};
    app.require_subcommand(1);
    int exitCode = 0;
    varnex::cli::AddReadCommand(app, &exitCode);
    varnex::cli::AddSimCommand(app, &exitCode);
    varnex::cli::AddDemoCommand(app, &exitCode);
    CLI11_PARSE(app, argc, argv);
    return exitCode;
}
