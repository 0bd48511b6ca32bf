// The verbs of the varnex command. Each registers its subcommand; when the
// subcommand runs, its result becomes the process's exit code.
#pragma once

namespace CLI {
class App;
}

namespace varnex::cli {

void AddListCommand(CLI::App& app, int* exitCode);
void AddSignalsCommand(CLI::App& app, int* exitCode);
void AddReadCommand(CLI::App& app, int* exitCode);
void AddPollCommand(CLI::App& app, int* exitCode);
void AddSetCommand(CLI::App& app, int* exitCode);
void AddScanCommand(CLI::App& app, int* exitCode);
void AddSimCommand(CLI::App& app, int* exitCode);
void AddDemoCommand(CLI::App& app, int* exitCode);
#ifndef _WIN32
void AddServeCommand(CLI::App& app, int* exitCode);
#endif

}  // namespace varnex::cli
