// varnex read: creates the instance, reads the named signals of one address,
// prints each value or the code and its meaning.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Environment.h"
#include "cli/Library.h"
#include "cli/TableInfo.h"

namespace varnex::cli {
namespace {

struct ReadOptions {
    std::string host;
    std::string table;
    int port = 1;
    LineOptions line;
    std::string comDir;
    int address = 1;
    std::vector<std::string> signals;
};

std::string ShowValue(const std::string& value, const SignalInfo& info) {
    std::string text = value;
    if (!info.unit.empty()) text += " " + info.unit;
    if (!info.name.empty()) text += "  (" + info.name + ")";
    return text;
}

int RunRead(const ReadOptions& o) {
    if (!o.comDir.empty() && !SetEnvironment("VARNEX_COM_DIR", o.comDir)) {
        std::cerr << "varnex read: cannot set VARNEX_COM_DIR\n";
        return 2;
    }
    const std::string host = ResolveHostDir(o.host);
    std::string why;
    if (!OpenInstance(host, o.table, o.port, o.line, &why)) {
        std::cerr << "varnex read: " << why << "\n";
        return 2;
    }
    int failed = 0;
    for (const std::string& signal : o.signals) {
        std::string value;
        int rc = ReadSignal(host, o.table, o.port, o.address, signal, &value);
        if (rc == 0) {
            std::cout << signal << " = " << ShowValue(value, DescribeSignal(host, o.table, signal)) << "\n";
        } else {
            std::cout << signal << ": " << DescribeError(rc) << "\n";
            ++failed;
        }
    }
    CloseInstance(host, o.table, o.port);
    return failed == 0 ? 0 : 1;
}

}  // namespace

void AddReadCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<ReadOptions>();
    CLI::App* read = app.add_subcommand("read", "read signals of one device through the library");
    read->add_option("--host", o->host,
                     "folder holding config/ (default: $VARNEX_HOST_DIR, else the source tree)");
    read->add_option("--table", o->table, "command-table name, e.g. batteryadu.ini")->required();
    read->add_option("--port", o->port, "COM port number")->required()->check(CLI::Range(0, 255));
    read->add_option("--baud", o->line.baud, "baud rate")->capture_default_str();
    read->add_option("--bits", o->line.bits, "data bits")->capture_default_str();
    read->add_option("--parity", o->line.parity, "0 none, 1 odd, 2 even, 3 mark, 4 space")
        ->capture_default_str()
        ->check(CLI::Range(0, 4));
    read->add_option("--stop", o->line.stop, "stop bits: 0 one, 1 one and a half, 2 two")
        ->capture_default_str()
        ->check(CLI::Range(0, 2));
    read->add_option("--com-dir", o->comDir, "folder of comN links (sets VARNEX_COM_DIR)");
    read->add_option("--address", o->address, "bus address of the device")->required();
    read->add_option("signals", o->signals, "signals to read: cmd-1 cmd-2 ...")->required();
    read->callback([o, exitCode] { *exitCode = RunRead(*o); });
}

}  // namespace varnex::cli
