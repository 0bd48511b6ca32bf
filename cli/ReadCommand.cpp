// varnex read: creates the instance, reads the named signals of one or more
// addresses, prints each value or the code and its meaning as soon as it is
// read. A unit whose first exchange gets nothing is not asked again.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "cli/ReadRecord.h"

namespace varnex::cli {
namespace {

// `signals` holds the words as typed; RunRead turns them into section names before using them.
struct ReadOptions {
    DeviceOptions device;
    std::vector<std::string> signals;
    bool json = false;
};

// Unit and name are added only when the table gives them, for example "12.5 V  (String voltage)",
// or just "12.5" without either.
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
    std::vector<std::string> sections;
    if (int rc = SignalsByName("read", d, o.signals, &sections)) return rc;
    if (int rc = CheckSignals("read", d, sections)) return rc;
    std::vector<SignalInfo> order;
    for (const std::string& signal : sections) order.push_back(DescribeSignal(d.host, d.table, signal));
    if (!OpenDevice("read", d)) return kExitUsage;
    CatchInterrupts();
    const ReadPlace place{d.table, d.port};
    int failed = 0;
    for (int address : d.addresses) {
        if (d.addresses.size() > 1 && !o.json) std::cout << "address " << address << "\n" << std::flush;
        SkipNote skipped;
        auto read = [&](const std::string& signal, std::string* value, varnex::ReadReport*) {
            return ReadSignal(d.host, d.table, d.port, address, signal, value);
        };
        auto take = [&](const CycleRead& result) {
            if (result.reading.code != 0) ++failed;
            if (skipped.Take(result)) return;
            if (o.json) {
                WriteJsonLine(ReadJson(place, address, result, TimeNow()));
            } else if (result.reading.code == 0) {
                std::cout << result.info->signal << " = " << ShowValue(result.reading.value, *result.info) << "\n" << std::flush;
            } else {
                std::cout << result.info->signal << ": " << DescribeError(result.reading.code, d.table) << "\n" << std::flush;
            }
        };
        ReadUnitCycle(order, read, take, Interrupted);
        if (!skipped.Empty()) {
            if (o.json) {
                WriteJsonLine(SkipJson(place, address, skipped.Signals(), skipped.Code(), TimeNow()));
            } else {
                std::cout << SkipText(skipped.Signals(), skipped.Code(), d.table) << "\n" << std::flush;
            }
        }
        if (Interrupted()) break;
    }
    CloseDevice(d);
    if (Interrupted()) return kExitInterrupted;
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

void AddReadCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<ReadOptions>();
    CLI::App* read = app.add_subcommand("read", "read signals of a device through the library");
    AddDeviceOptions(*read, &o->device);
    read->add_option("signals", o->signals, "signals to read: cmd-1 cmd-2 ..., or their names (`varnex signals TABLE`)")
        ->required();
    read->add_flag("--json", o->json, "one JSON object per signal and line");
    read->footer(
        "Example:\n  varnex read --table batteryadu.ini --port 3 --com-dir ./com --address 1 cmd-3 cmd-4\n"
        "  varnex read --table batteryadu.ini --port 3 --address 1 \"String voltage\" --json");
    // The options live in a shared pointer because this callback runs after AddReadCommand has
    // returned.
    read->callback([o, exitCode] { *exitCode = RunRead(*o); });
}

}  // namespace varnex::cli
