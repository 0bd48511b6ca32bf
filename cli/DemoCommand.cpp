// varnex demo: the whole road with no hardware. A simulated battery monitor
// serves a pseudo-terminal in a fresh folder; the library reads every signal
// of a few addresses through its four calls, cycle after cycle, and the last
// cycle is printed as a table.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Environment.h"
#include "cli/Library.h"
#include "cli/TableInfo.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"

namespace varnex::cli {
namespace {

const char* const kTable = "batteryadu.ini";

struct DemoOptions {
    std::string host;
    std::string addresses = "1-4";
    int cycles = 2;
    int port = 1;
};

// "1-4", "2", "1,3,7" or a mix; false on anything else.
bool ParseAddresses(const std::string& text, std::vector<int>* out) {
    std::vector<int> list;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int first = 0, last = 0;
        char tail = 0;
        const bool range = std::sscanf(part.c_str(), "%d-%d%c", &first, &last, &tail) == 2;
        if (!range && std::sscanf(part.c_str(), "%d%c", &first, &tail) != 1) return false;
        if (!range) last = first;
        if (first < 0 || last > 255 || first > last) return false;
        for (int a = first; a <= last; ++a) list.push_back(a);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    *out = list;
    return !list.empty();
}

// A fresh folder for the comN link; empty when none could be made.
std::string MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnex-demo-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

struct Row {
    SignalInfo info;
    int rc = 0;
    std::string value;
};

void PrintTable(int address, const std::vector<Row>& rows) {
    size_t nameWidth = 4, valueWidth = 5;
    for (const Row& row : rows) {
        nameWidth = std::max(nameWidth, row.info.name.size());
        valueWidth = std::max(valueWidth, row.rc == 0 ? row.value.size() : size_t{0});
    }
    std::cout << "\naddress " << address << "\n";
    std::cout << std::left << std::setw(8) << "signal" << std::setw(static_cast<int>(nameWidth) + 2)
              << "name" << std::right << std::setw(static_cast<int>(valueWidth)) << "value"
              << "  unit\n";
    for (const Row& row : rows) {
        std::cout << std::left << std::setw(8) << row.info.signal
                  << std::setw(static_cast<int>(nameWidth) + 2) << row.info.name;
        if (row.rc == 0) {
            std::cout << std::right << std::setw(static_cast<int>(valueWidth)) << row.value << "  "
                      << row.info.unit << "\n";
        } else {
            std::cout << DescribeError(row.rc) << "\n";
        }
    }
}

int RunDemo(const DemoOptions& o) {
    std::vector<int> addresses;
    if (!ParseAddresses(o.addresses, &addresses)) {
        std::cerr << "varnex demo: --addresses takes e.g. 1-4 or 1,3,5\n";
        return 2;
    }
    const std::string host = ResolveHostDir(o.host);
    if (!TableExists(host, kTable)) {
        std::cerr << "varnex demo: no command table " << TablePath(host, kTable)
                  << " (give the folder that holds config/ with --host or VARNEX_HOST_DIR)\n";
        return 2;
    }
    const std::vector<SignalInfo> signals = TableSignals(host, kTable);

    const std::string folder = MakeTempFolder();
    if (folder.empty()) {
        std::cerr << "varnex demo: cannot make a temporary folder\n";
        return 2;
    }
    std::unique_ptr<sim::DeviceModel> model = sim::CreateModel(kTable);
    sim::PtyServer server(*model, folder, o.port);
    int result = 2;
    std::string why;
    if (!server.Start()) {
        std::cerr << "varnex demo: " << server.Error() << "\n";
    } else if (!SetEnvironment("VARNEX_COM_DIR", folder)) {
        std::cerr << "varnex demo: cannot set VARNEX_COM_DIR\n";
    } else if (!OpenInstance(host, kTable, o.port, LineOptions{}, &why)) {
        std::cerr << "varnex demo: " << why << "\n";
    } else {
        std::cout << "simulated battery monitors on " << server.LinkPath() << ", table "
                  << TablePath(host, kTable) << ", " << signals.size() << " signals, addresses "
                  << o.addresses << ", " << o.cycles << " cycle(s)\n";
        int failures = 0;
        long reads = 0;
        double readMs = 0.0;
        std::vector<std::vector<Row>> last(addresses.size());
        for (int cycle = 1; cycle <= o.cycles; ++cycle) {
            for (size_t i = 0; i < addresses.size(); ++i) {
                last[i].clear();
                for (const SignalInfo& info : signals) {
                    Row row;
                    row.info = info;
                    auto start = std::chrono::steady_clock::now();
                    row.rc = ReadSignal(host, kTable, o.port, addresses[i], info.signal, &row.value);
                    readMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    ++reads;
                    if (row.rc != 0) ++failures;
                    last[i].push_back(row);
                }
            }
        }
        for (size_t i = 0; i < addresses.size(); ++i) PrintTable(addresses[i], last[i]);
        CloseInstance(host, kTable, o.port);

        const uint64_t exchanges = server.RequestsServed();
        std::cout << "\n" << reads << " reads, " << exchanges << " exchanges with the simulator, "
                  << failures << " failed\n";
        if (exchanges > 0) {
            std::cout << std::fixed << std::setprecision(2) << "time per poll: "
                      << readMs / static_cast<double>(exchanges) << " ms (all reads: " << readMs
                      << " ms)\n";
        }
        result = failures == 0 ? 0 : 1;
    }
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

}  // namespace

void AddDemoCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<DemoOptions>();
    CLI::App* demo = app.add_subcommand("demo", "read simulated battery monitors through the library, no hardware needed");
    demo->add_option("--host", o->host,
                     "folder holding config/ (default: $VARNEX_HOST_DIR, else the source tree)");
    demo->add_option("--addresses", o->addresses, "addresses to read, e.g. 1-4 or 1,3,5")->capture_default_str();
    demo->add_option("--cycles", o->cycles, "polling cycles")->capture_default_str()->check(CLI::Range(1, 1000));
    demo->add_option("--port", o->port, "COM port number the simulator is linked as")
        ->capture_default_str()
        ->check(CLI::Range(0, 255));
    demo->callback([o, exitCode] { *exitCode = RunDemo(*o); });
}

}  // namespace varnex::cli
