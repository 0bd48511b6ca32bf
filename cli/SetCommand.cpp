// varnex set: sends one set command (signal and value text) through the
// library and reports what went over the line (from the library's trace),
// what the unit's reply means, and the result the host sees.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/SetReply.h"
#include "catalog/SetRequest.h"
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

// Names the types for the message RunSet prints when the chosen table has no set command: the
// catalogue rows whose `sets` flag is true.
std::string TypesWithSet(const std::string& host) {
    return NameList(AllTypes(host), [](const TypeRow& row) { return row.sets; });
}

// Gives the bytes of an exchange twice, as hex and as readable text. Starting from json::array()
// makes a set without exchanges print as [] instead of null.
nlohmann::json ExchangesJson(const std::vector<LineExchange>& exchanges) {
    nlohmann::json list = nlohmann::json::array();
    for (const LineExchange& e : exchanges)
        list.push_back({{"sent", HexBytes(e.sent)}, {"sentText", ShowBytes(e.sent)},
                        {"reply", HexBytes(e.received)}, {"replyText", ShowBytes(e.received)}});
    return list;
}

// Keeps three cases apart: without a trace nothing can be said about the line, a trace without
// exchanges means the driver wrote nothing, and an exchange with an empty reply means the request
// went out and the unit stayed silent.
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

// Refuses what cannot be a set of this table before anything is sent.
int CheckSet(const Device& d, const SetOptions& o, bool valueGiven) {
    const SetCheck check = CheckSetRequest(d.host, d.table, o.signal, o.value, valueGiven);
    for (const std::string& note : check.notes) std::cerr << "varnex set: note: " << note << "\n";
    if (check.Ok()) return 0;
    std::cerr << "varnex set: " << check.error << "\n";
    return kExitUsage;
}

// Anything short of an acceptance counts as a failure, including silence and a request that was
// not written.
int VerdictExit(const SetVerdict& verdict) { return verdict.kind == SetVerdict::kAccepted ? kExitOk : kExitFailed; }

int RunSet(const SetOptions& o, bool valueGiven) {
    Device d;
    if (int rc = PrepareDevice("set", o.device, &d)) return rc;
    if (!d.type.sets) {
        std::cerr << "varnex set: " << d.table << " has no set command; the types with one: "
                  << TypesWithSet(d.host) << "\n";
        return kExitUsage;
    }
    if (int rc = CheckSet(d, o, valueGiven)) return rc;
    TraceCapture trace;  // before the first call into the library
    if (!OpenDevice("set", d)) return kExitUsage;
    int result = kExitOk;
    for (int address : d.addresses) {
        const size_t before = trace.Text().size();
        const int rc = SetSignal(d.host, d.table, d.port, address, o.signal, o.value);
        const std::vector<LineExchange> exchanges = ParseTrace(trace.Text().substr(before), d.port);
        SetVerdict verdict;
        if (trace.Active()) verdict = JudgeSetReply(d.table, d.type.facts->setSends, exchanges);
        const int exit = rc != 0 ? kExitFailed : trace.Active() ? VerdictExit(verdict) : kExitOk;
        if (exit != kExitOk) result = kExitFailed;
        if (o.json) {
            nlohmann::json line = {{"address", address}, {"signal", o.signal}, {"value", o.value},
                                   {"code", rc}, {"traced", trace.Active()}, {"exchanges", ExchangesJson(exchanges)}};
            if (trace.Active()) {
                line["accepted"] = verdict.kind == SetVerdict::kAccepted;
                line["reply"] = verdict.meaning;
            }
            std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            continue;
        }
        std::cout << "set " << o.signal << " = \"" << o.value << "\" on " << d.table << ", port " << d.port
                  << ", address " << address << "\n";
        PrintExchanges(exchanges, trace.Active());
        if (trace.Active()) std::cout << "  unit: " << SetVerdictWord(verdict.kind) << " (" << verdict.meaning << ")\n";
        std::cout << "  host: DLL_VarnexSet returned " << rc
                  << (rc == 0 ? " (the library answers 0 to every set; the driver's own result is not passed on)"
                              : " (" + DescribeError(rc, d.table) + ")")
                  << "\n";
        if (exit != kExitOk && rc == 0)
            std::cerr << "varnex set: " << o.signal << " at address " << address << " was not carried out: "
                      << verdict.meaning << "\n";
    }
    CloseDevice(d);
    return result;
}

// Each set signal of the shipped tables with the value it takes, for the help.
std::string SetSignalsHelp(const std::string& host) {
    std::string text;
    for (const TypeRow& row : AllTypes(host)) {
        if (!row.sets) continue;
        for (int n : row.facts->setOnly) {
            const SignalInfo info = DescribeSignal(host, row.name, "cmd-" + std::to_string(n));
            text += "  " + row.name + " " + info.signal + (info.name.empty() ? "" : " (" + info.name + ")") + ": " +
                    SetValueForm(*row.facts, AcceptedValues(host, row.name, info.signal)) + "\n";
        }
    }
    return text;
}

}  // namespace

void AddSetCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<SetOptions>();
    CLI::App* set = app.add_subcommand("set", "send a set command through the library and show what went over the line");
    AddDeviceOptions(*set, &o->device);
    set->add_option("signal", o->signal, "the set command's signal, e.g. cmd-9")->required();
    CLI::Option* value = set->add_option("value", o->value, "the value text sent with it, for a set signal that takes one");
    set->add_flag("--json", o->json, "one JSON object per address");
    // This text is built when the command is registered, before arguments are parsed, so it
    // describes the tables of the default host folder even if a run then uses another one.
    set->footer("The set signals and the values they take:\n" + SetSignalsHelp(DefaultHostDir()) +
                "A set the unit refuses exits 1 with the reply's meaning.\n"
                "Example:\n  varnex set --table daikin.ini --port 3 --com-dir ./com --address 1 cmd-9 22\n"
                "  varnex set --table emerson_cm.ini --port 4 --address 2 cmd-41");
    // The shared pointer in the capture keeps the options alive until parsing is over, since CLI11
    // writes into them through references. count() tells a value that was given from one left out,
    // which CheckSet relies on.
    set->callback([o, exitCode, value] { *exitCode = RunSet(*o, value->count() > 0); });
}

}  // namespace varnex::cli
