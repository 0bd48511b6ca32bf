// varnex sim: serves one simulated device type on a pseudo-terminal linked
// as comN in a folder, until interrupted.
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "cli/Commands.h"
#include "cli/Environment.h"
#include "cli/FaultOptions.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"

namespace varnex::cli {
namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

struct SimOptions {
    std::string type;
    int port = 1;
    std::string comDir;
    FaultOptions faults;
    sim::LinePacing line;  // --baud, --turnaround
};

std::string KnownTypes() {
    std::string names;
    for (const std::string& name : sim::ModelNames()) names += (names.empty() ? "" : ", ") + name;
    return names;
}

int RunSim(const SimOptions& o) {
    std::unique_ptr<sim::DeviceModel> model = sim::CreateModel(o.type);
    if (!model) {
        std::cerr << "varnex sim: no simulator for " << o.type << " (known: " << KnownTypes() << ")\n";
        return 2;
    }
    sim::Faults faults;
    std::string why;
    if (!ToFaults(o.faults, &faults, &why)) {
        std::cerr << "varnex sim: " << why << "\n";
        return 2;
    }
    if (o.faults.address >= 0) {
        model->SetFaults(o.faults.address, faults);
    } else {
        model->SetFaults(faults);
    }

    const std::string folder = o.comDir.empty() ? EnvironmentOr("VARNEX_COM_DIR", "com") : o.comDir;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    sim::PtyServer server(*model, folder, o.port, o.line);
    if (!server.Start()) {
        std::cerr << "varnex sim: " << server.Error() << "\n";
        return 2;
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::cout << "varnex sim: " << o.type << " listening on " << server.LinkPath() << " -> "
              << server.TerminalPath() << (faults.Any() ? " (with faults)" : "")
              << "; Ctrl-C stops" << std::endl;
    while (g_stop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.Stop();
    std::cout << "varnex sim: stopped after " << server.RequestsServed() << " requests" << std::endl;
    return 0;
}

}  // namespace

void AddSimCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<SimOptions>();
    CLI::App* sim = app.add_subcommand("sim", "serve a simulated device on a pseudo-terminal");
    sim->add_option("--type", o->type, "command-table name of the device type, e.g. batteryadu.ini")
        ->required();
    sim->add_option("--port", o->port, "serve as COM port N (link comN)")->required()->check(CLI::Range(0, 255));
    sim->add_option("--com-dir", o->comDir, "folder for the comN link (default: $VARNEX_COM_DIR, else ./com)");
    AddFaultOptions(*sim, &o->faults);
    sim->add_option("--baud", o->line.baudRate,
                    "deliver each answer byte at this rate's character time (10 bits a character, 8N1)")
        ->check(CLI::Range(1u, 4000000u));
    sim->add_option("--turnaround", o->line.turnaroundMs,
                    "the answer starts MS milliseconds after the end of the request")
        ->check(CLI::NonNegativeNumber);
    sim->callback([o, exitCode] { *exitCode = RunSim(*o); });
}

}  // namespace varnex::cli
