// varnex: list the device types, read, poll and set devices through the
// library, serve simulated devices, or run it all on simulated units.
#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Suggest.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

// Registers the verbs, checks the first word against them, then lets CLI11 parse the command line.
// Each Add call gets the address of the same exitCode, which is returned when parsing succeeds.
// The verb check has to follow the registrations, because it takes its list of names from app.
int main(int argc, char** argv) {
    CLI::App app{"varnex: reads power and environment monitoring devices through the Varnex library"};
    app.require_subcommand(1);
    app.footer("Example:\n  varnex list\n  varnex demo\n  varnex VERB --help");
    int exitCode = 0;
    varnex::cli::AddListCommand(app, &exitCode);
    varnex::cli::AddSignalsCommand(app, &exitCode);
    varnex::cli::AddReadCommand(app, &exitCode);
    varnex::cli::AddPollCommand(app, &exitCode);
    varnex::cli::AddSetCommand(app, &exitCode);
    varnex::cli::AddScanCommand(app, &exitCode);
    varnex::cli::AddSimCommand(app, &exitCode);
    varnex::cli::AddDemoCommand(app, &exitCode);
#ifndef _WIN32
    varnex::cli::AddServeCommand(app, &exitCode);
#endif
    // A first word that is no verb: say which one was meant.
    if (argc > 1 && argv[1][0] != '-') {
        std::vector<std::string> verbs;
        // The filter accepts every subcommand; without one, get_subcommands gives only those
        // already parsed, which is none at this point.
        for (const CLI::App* verb : app.get_subcommands([](CLI::App*) { return true; })) verbs.push_back(verb->get_name());
        if (std::find(verbs.begin(), verbs.end(), argv[1]) == verbs.end()) {
            const std::string closest = varnex::cli::ClosestName(argv[1], verbs);
            std::string list;
            for (const std::string& verb : verbs) list += (list.empty() ? "" : ", ") + verb;
            std::cerr << "varnex: \"" << argv[1] << "\" is not a verb"
                      << (closest.empty() ? "" : "; did you mean " + closest + "?") << " (verbs: " << list << ")\n";
            return varnex::cli::kExitUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 throws for --help too; exit then prints the text and returns 0, so help ends as
        // success and a real parse error as kExitUsage.
        const int rc = app.exit(error);
        return rc == 0 ? varnex::cli::kExitOk : varnex::cli::kExitUsage;
    }
    return exitCode;
}
