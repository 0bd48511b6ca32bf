// varnex read: creates the instance, reads the named signals of one or more
// addresses, prints each value or the code and its meaning.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/ExitCodes.h"

namespace varnex::cli {
namespace {

struct ReadOptions {
    DeviceOptions device;
    std::vector<std::string> signals;
};

std::string ShowValue(const std::string& value, const SignalInfo& info) {
    std::string text = value;
    if (!info.unit.empty()) text += " " + info.unit;
    if (!info.name.empty()) text += "  (" + info.name + ")";
    return text;
}

int RunRead(const ReadOptions& o) {
    Device d;
    if (int rc = PrepareDevice("read", o.device, &d)) return rc;
    if (int rc = RefuseWithoutRead("read", d)) return rc;
    if (int rc = CheckSignals("read", d, o.signals)) return rc;
    if (!OpenDevice("read", d)) return kExitUsage;
    int failed = 0;
    for (int address : d.addresses) {
        if (d.addresses.size() > 1) std::cout << "address " << address << "\n";
        for (const std::string& signal : o.signals) {
            std::string value;
            int rc = ReadSignal(d.host, d.table, d.port, address, signal, &value);
            if (rc == 0) {
                std::cout << signal << " = " << ShowValue(value, DescribeSignal(d.host, d.table, signal)) << "\n";
            } else {
                std::cout << signal << ": " << DescribeError(rc, d.table) << "\n";
                ++failed;
            }
        }
    }
    CloseDevice(d);
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

void AddReadCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<ReadOptions>();
    CLI::App* read = app.add_subcommand("read", "read signals of a device through the library");
    AddDeviceOptions(*read, &o->device);
    read->add_option("signals", o->signals, "signals to read: cmd-1 cmd-2 ...")->required();
    read->footer("Example:\n  varnex read --table batteryadu.ini --port 3 --com-dir ./com --address 1 cmd-3 cmd-4");
    read->callback([o, exitCode] { *exitCode = RunRead(*o); });
}

}  // namespace varnex::cli
