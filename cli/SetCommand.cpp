// varnex set: sends one set command (signal and value text) through the
// library and reports what went over the line (from the library's trace) as
// well as the result the host sees.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/Environment.h"
#include "cli/ExitCodes.h"
#include "cli/LineRecord.h"

namespace varnex::cli {
namespace {

struct SetOptions {
    DeviceOptions device;
    std::string signal;
    std::string value;
    bool json = false;
};

std::string TypesWithSet(const std::string& host) {
    return NameList(AllTypes(host), [](const TypeRow& row) { return row.sets; });
}

nlohmann::json ExchangesJson(const std::vector<LineExchange>& exchanges) {
    nlohmann::json list = nlohmann::json::array();
    for (const LineExchange& e : exchanges)
        list.push_back({{"sent", HexBytes(e.sent)}, {"sentText", ShowBytes(e.sent)},
                        {"reply", HexBytes(e.received)}, {"replyText", ShowBytes(e.received)}});
    return list;
}

void PrintExchanges(const std::vector<LineExchange>& exchanges, bool traced) {
    if (!traced) {
        std::cout << "  line: not recorded (the library's trace goes to a file only on Linux)\n";
        return;
    }
    if (exchanges.empty()) std::cout << "  line: no request written by the driver\n";
    for (const LineExchange& e : exchanges) {
        std::cout << "  line: sent " << e.sent.size() << " bytes: " << ShowBytes(e.sent) << "\n";
        if (e.received.empty()) {
            std::cout << "        no reply within the answer window\n";
        } else {
            std::cout << "        reply " << e.received.size() << " bytes: " << ShowBytes(e.received) << "\n";
        }
    }
}

int RunSet(const SetOptions& o) {
    Device d;
    if (int rc = PrepareDevice("set", o.device, &d)) return rc;
    if (!d.type.sets) {
        std::cerr << "varnex set: " << d.table << " has no set command; the types with one: "
                  << TypesWithSet(d.host) << "\n";
        return kExitUsage;
    }
    const std::vector<int>& setOnly = d.type.facts->setOnly;
    if (int rc = CheckSignals("set", d, {o.signal}, setOnly)) return rc;
    if (!setOnly.empty() && std::find(setOnly.begin(), setOnly.end(), SignalNumberOf(o.signal)) == setOnly.end()) {
        std::string names;
        for (int n : setOnly) names += (names.empty() ? "cmd-" : ", cmd-") + std::to_string(n);
        std::cerr << "varnex set: note: " << o.signal << " is not a set command of " << d.table << " (its set commands: "
                  << names << ")\n";
    }
    TraceCapture trace;  // before the first call into the library
    if (!OpenDevice("set", d)) return kExitUsage;
    int failed = 0;
    for (int address : d.addresses) {
        const size_t before = trace.Text().size();
        const int rc = SetSignal(d.host, d.table, d.port, address, o.signal, o.value);
        if (rc != 0) ++failed;
        const std::vector<LineExchange> exchanges = ParseTrace(trace.Text().substr(before), d.port);
        if (o.json) {
            nlohmann::json line = {{"address", address}, {"signal", o.signal}, {"value", o.value},
                                   {"code", rc}, {"traced", trace.Active()}, {"exchanges", ExchangesJson(exchanges)}};
            std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            continue;
        }
        std::cout << "set " << o.signal << " = \"" << o.value << "\" on " << d.table << ", port " << d.port
                  << ", address " << address << "\n";
        PrintExchanges(exchanges, trace.Active());
        std::cout << "  host: DLL_VarnexSet returned " << rc
                  << (rc == 0 ? " (the library answers 0 to every set; the driver's own result is not passed on)"
                              : " (" + DescribeError(rc, d.table) + ")")
                  << "\n";
    }
    CloseDevice(d);
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

void AddSetCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<SetOptions>();
    CLI::App* set = app.add_subcommand("set", "send a set command through the library and show what went over the line");
    AddDeviceOptions(*set, &o->device);
    set->add_option("signal", o->signal, "the set command's signal, e.g. cmd-9")->required();
    set->add_option("value", o->value, "the value text sent with it")->required();
    set->add_flag("--json", o->json, "one JSON object per address");
    set->footer("Device types with a set command: " + TypesWithSet(DefaultHostDir()) +
                "\nExample:\n  varnex set --table daikin.ini --port 3 --com-dir ./com --address 1 cmd-9 01");
    set->callback([o, exitCode] { *exitCode = RunSet(*o); });
}

}  // namespace varnex::cli
