// varnex sim: serves simulated devices on pseudo-terminals linked as comN in
// a folder, until interrupted: one or more `--type NAME --port N` pairs, or a
// file naming a type, a port and its options on each line.
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalog/AddressList.h"
#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/Environment.h"
#include "cli/ExitCodes.h"
#include "cli/FaultOptions.h"
#include "cli/LineRecord.h"
#include "cli/OptionChecks.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"

namespace varnex::cli {
namespace {

// The only thing the signal handler touches. Printing and stopping servers are not allowed inside
// a handler, so they wait until the loop in RunSim sees the flag.
volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

// One simulated device as asked for.
struct DeviceSpec {
    std::string type;
    int port = 1;
    FaultOptions faults;
    sim::LinePacing line;   // --baud, --turnaround
    std::string addresses;  // "" : every address the model serves
    // "path:line" for a device from a file, empty for one from the command line. RunSim adds ": "
    // to its copy when it is not empty, so that messages can simply be put behind it.
    std::string origin;     // where it was asked for, for messages
};

// types and ports are matched by position. The addresses, faults and line pacing here go to every
// --type device, but not to devices from the file, which carry their own.
struct SimOptions {
    std::vector<std::string> types;
    std::vector<int> ports;
    std::string file;
    std::string comDir;
    std::string addresses;
    bool verbose = false;
    bool replace = false;
    FaultOptions faults;
    sim::LinePacing line;
};

// The server is built on a reference to the model, so the model is declared before it: members are
// destroyed in reverse order, and the server goes first.
struct Served {
    DeviceSpec spec;
    std::unique_ptr<sim::DeviceModel> model;
    std::unique_ptr<sim::PtyServer> server;
    bool faulty = false;
};

// How fast the simulated line carries answers.
void AddLineOptions(CLI::App& command, sim::LinePacing* line) {
    // Ten bits a character means that 9600 baud carries 960 bytes a second, about 1.04 ms for each
    // byte.
    command.add_option("--baud", line->baudRate,
                       "deliver each answer byte at this rate's character time (10 bits a character, 8N1)")
        ->check(WholeIn(1, 4000000, "bits per second"));
    command.add_option("--turnaround", line->turnaroundMs, "the answer starts MS milliseconds after the end of the request")
        ->check(WholeIn(0, 60000, "milliseconds"));
}

std::string KnownTypes() {
    std::string names;
    for (const std::string& name : sim::ModelNames()) names += (names.empty() ? "" : ", ") + name;
    return names;
}

// "TYPE PORT [--address LIST] [fault options]"; false with `why`.
bool ParseDeviceLine(const std::string& line, DeviceSpec* spec, std::string* why) {
    // A small parser for each line gives the file the same option names and range checks as the
    // command line.
    CLI::App parser{"device line"};
    parser.add_option("type", spec->type)->required();
    parser.add_option("port", spec->port)->required()->check(WholeIn(1, 255, "(COM1 to COM255)"));
    parser.add_option("--address", spec->addresses);
    AddFaultOptions(parser, &spec->faults);
    AddLineOptions(parser, &spec->line);
    try {
        // false says that the text does not begin with a program name; otherwise the device type
        // would be taken for one.
        parser.parse(line, false);
    } catch (const CLI::ParseError& error) {
        *why = error.what();
        return false;
    }
    return true;
}

// Appends to `specs` and stops at the first bad line. Devices read before that line stay in the
// list, so a caller must not use it after false.
bool ReadDeviceFile(const std::string& path, std::vector<DeviceSpec>* specs, std::string* why) {
    std::ifstream file(path);
    if (!file) {
        *why = "cannot read " + path;
        return false;
    }
    std::string line;
    // Blank and comment lines are counted too, as `continue` still runs ++number, so the number in
    // a message matches the line in an editor.
    for (int number = 1; std::getline(file, line); ++number) {
        const size_t hash = line.find('#');
        // Cuts from the first # to the end of the line, also inside quotes, so no value can hold
        // that character.
        if (hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // A new spec for each line, so that options of one device do not carry over to the next.
        DeviceSpec spec;
        spec.origin = path + ":" + std::to_string(number);
        std::string error;
        if (!ParseDeviceLine(line, &spec, &error)) {
            *why = spec.origin + ": " + error + " (a line is: TYPE PORT [--address LIST] [--baud N] [--turnaround MS] [fault options])";
            return false;
        }
        specs->push_back(spec);
    }
    return true;
}

// The model with its faults and its answering addresses; false with `why`.
bool Prepare(Served* s, std::string* why) {
    s->model = sim::CreateModel(s->spec.type);
    if (!s->model) {
        *why = s->spec.origin + "no simulator for " + s->spec.type + " (simulated: " + KnownTypes() + ")";
        return false;
    }
    sim::Faults faults;
    std::string error;
    if (!ToFaults(s->spec.faults, &faults, &error)) {
        *why = s->spec.origin + error;
        return false;
    }
    // Tells only of the fault options; addresses silenced below by --address do not make the
    // device count as faulty.
    s->faulty = faults.Any();
    // With --fault-address the faults are that address's alone.
    if (s->spec.faults.address < 0) s->model->SetFaults(faults);
    if (!s->spec.addresses.empty()) {
        std::vector<int> answering;
        if (!catalog::ParseAddressList(s->spec.addresses, &answering, &error)) {
            *why = s->spec.origin + "--address " + s->spec.addresses + ": " + error;
            return false;
        }
        if (answering.size() > 20) {
            *why = s->spec.origin + "a simulated line holds at most 20 units (--address " + s->spec.addresses + ")";
            return false;
        }
        // Leaving an address out is done by giving it a silent fault: --address 1-4 silences 0 and
        // 5 to 255 and leaves 1 to 4 with the faults set above.
        sim::Faults silent;
        silent.silent = true;
        std::vector<bool> on(256, false);
        for (int a : answering) on[static_cast<size_t>(a)] = true;
        for (int a = 0; a < 256; ++a)
            if (!on[static_cast<size_t>(a)]) s->model->SetFaults(a, silent);
    }
    // Comes after the silencing so that it can respect it. With --address 1-4, --fault-address 2
    // puts the faults on 2, while --fault-address 9 finds 9 silent and leaves it so; otherwise the
    // new faults could bring 9 back to life.
    const int only = s->spec.faults.address;
    if (only >= 0 && (s->spec.addresses.empty() || s->model->FaultsFor(only).silent == false))
        s->model->SetFaults(only, faults);
    return true;
}

int RunSim(const SimOptions& o) {
    // CLI11 collects the two lists separately, so the n-th type belongs to the n-th port whatever
    // the order between them on the command line.
    if (o.types.size() != o.ports.size()) {
        std::cerr << "varnex sim: give one --port for each --type (" << o.types.size() << " types, "
                  << o.ports.size() << " ports)\n";
        return kExitUsage;
    }
    std::vector<DeviceSpec> specs;
    for (size_t i = 0; i < o.types.size(); ++i) {
        DeviceSpec spec;
        spec.type = o.types[i];
        spec.port = o.ports[i];
        spec.faults = o.faults;
        spec.line = o.line;
        spec.addresses = o.addresses;
        specs.push_back(spec);
    }
    std::string why;
    // File devices are added behind those of --type, so both ways can be used in one run.
    if (!o.file.empty() && !ReadDeviceFile(o.file, &specs, &why)) {
        std::cerr << "varnex sim: " << why << "\n";
        return kExitUsage;
    }
    if (specs.empty()) {
        std::cerr << "varnex sim: name a device with --type NAME --port N, or a file with --file\n";
        return kExitUsage;
    }
    // Compares each pair once, across command line and file, before any server starts: two devices
    // on one port would want the same comN link.
    for (size_t i = 0; i < specs.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (specs[i].port == specs[k].port) {
                std::cerr << "varnex sim: port " << specs[i].port << " is given twice\n";
                return kExitUsage;
            }

    const std::string folder = o.comDir.empty() ? EnvironmentOr("VARNEX_COM_DIR", "com") : o.comDir;
    // With an error_code the call does not throw, and a folder that is there already is no error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    // Declared before `served` so that it is destroyed after the servers, whose observers hold a
    // reference to it.
    std::mutex printing;
    std::vector<std::unique_ptr<Served>> served;
    for (const DeviceSpec& spec : specs) {
        auto s = std::make_unique<Served>();
        s->spec = spec;
        if (!s->spec.origin.empty()) s->spec.origin += ": ";
        if (!Prepare(s.get(), &why)) {
            std::cerr << "varnex sim: " << why << "\n";
            return kExitUsage;
        }
        s->server = std::make_unique<sim::PtyServer>(*s->model, folder, spec.port, spec.line);
        s->server->AllowReplacingLink(o.replace);
        if (o.verbose) {
            const std::string tag = "com" + std::to_string(spec.port) + " " + spec.type;
            // The tag is copied because it ends with this block, while the mutex is shared by all
            // devices. Holding the lock for the whole exchange keeps a request and its answer
            // together in the output.
            s->server->SetObserver([tag, &printing](const std::string& request, const std::string& answer) {
                std::lock_guard<std::mutex> lock(printing);
                // An empty request marks bytes the device sent without being asked.
                if (request.empty()) {
                    std::cout << tag << " sent by itself " << answer.size() << " bytes: " << ShowBytes(answer) << "\n"
                              << std::flush;
                    return;
                }
                std::cout << tag << " request " << request.size() << " bytes: " << ShowBytes(request) << "\n";
                if (answer.empty()) {
                    std::cout << tag << " no answer\n";
                } else {
                    std::cout << tag << " answer " << answer.size() << " bytes: " << ShowBytes(answer) << "\n";
                }
                std::cout << std::flush;
            });
        }
        // Returning here also destroys the devices started before this one, through their
        // unique_ptrs.
        if (!s->server->Start()) {
            std::cerr << "varnex sim: " << spec.type << " on port " << spec.port << ": " << s->server->Error() << "\n";
            return kExitUsage;
        }
        served.push_back(std::move(s));
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    {
        // The servers are already running, so a verbose observer could otherwise print in the
        // middle of this list.
        std::lock_guard<std::mutex> lock(printing);
        for (const auto& s : served) {
            std::cout << "varnex sim: " << s->spec.type << " listening on " << s->server->LinkPath() << " -> "
                      << s->server->TerminalPath();
            if (!s->spec.addresses.empty()) std::cout << ", addresses " << s->spec.addresses;
            std::cout << (s->faulty ? " (with faults)" : "") << "\n";
        }
        std::cout << "varnex sim: Ctrl-C stops" << std::endl;
    }
    while (g_stop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint64_t requests = 0;
    for (auto& s : served) {
        // Each server is stopped before its count is read, so the total is taken when serving has
        // ended.
        s->server->Stop();
        requests += s->server->RequestsServed();
    }
    std::cout << "varnex sim: stopped after " << requests << " requests" << std::endl;
    return kExitOk;
}

}  // namespace

void AddSimCommand(CLI::App& app, int* exitCode) {
    // Kept alive by the callback, as the options write into it during parsing, after this function
    // has returned.
    auto o = std::make_shared<SimOptions>();
    CLI::App* sim = app.add_subcommand("sim", "serve simulated devices on pseudo-terminals");
    sim->add_option("--type", o->types, "command-table name of a device type, e.g. batteryadu.ini (repeatable)");
    sim->add_option("--port", o->ports, "serve the --type of the same place as COM port N, link comN (repeatable)")
        ->check(WholeIn(1, 255, "(COM1 to COM255)"));
    sim->add_option("--file", o->file, "a file naming a device per line: TYPE PORT [--address LIST] [fault options]");
    sim->add_option("--com-dir", o->comDir, "folder for the comN links (default: $VARNEX_COM_DIR, else ./com)");
    sim->add_option("--address", o->addresses, "the addresses that answer, at most 20 (default: all the model serves)");
    sim->add_flag("--verbose", o->verbose, "print each request and answer");
    sim->add_flag("--replace", o->replace,
                  "take the place of a comN link that is there already, and put it back on stopping");
    AddFaultOptions(*sim, &o->faults);
    AddLineOptions(*sim, &o->line);
    sim->footer(
        "Example:\n  varnex sim --type batteryadu.ini --port 3 --type daikin.ini --port 4 --com-dir ./com --verbose\n"
        "  varnex sim --file devices.txt --com-dir ./com\n"
        "A devices file, one device per line (# starts a comment):\n"
        "  batteryadu.ini 3 --address 1-4\n  batteryadu.ini 5 --delay 200 --fault-address 2 --baud 9600");
    sim->callback([o, exitCode] { *exitCode = RunSim(*o); });
}

}  // namespace varnex::cli
