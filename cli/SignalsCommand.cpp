// varnex signals TABLE: the signals of a command table with their Name, Unit,
// answer group, its class (fast: read every cycle; slow: once a slow period)
// and the poll signal whose answer each is read from, without a device.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/CatalogNames.h"
#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/Environment.h"
#include "cli/ExitCodes.h"

namespace varnex::cli {
namespace {

// The options of one run: CLI11 writes into these fields while parsing, and RunSignals reads them
// afterwards from the callback.
struct SignalsOptions {
    std::string host;
    std::string table;
    bool json = false;
};

// "cmd-1", "set", "every read" or "-".
std::string PollText(const TypeFacts& facts, const SignalPlace& place) {
    // A set-only signal is settled first, whatever its group and poll signal are.
    if (place.setOnly) return "set";
    if (place.group == 0) return "-";
    // Groups are numbered from 1, so group 3 is facts.groups[2]. The test for group 0 has to come
    // first: 0 - 1 cast to size_t would be a huge index.
    if (facts.groups[static_cast<size_t>(place.group - 1)].polls.empty()) return "every read";
    return place.pollSignal != 0 ? "cmd-" + std::to_string(place.pollSignal) : "-";
}

int RunSignals(const SignalsOptions& o) {
    const std::string host = ResolveHostDir(o.host);
    TypeRow type;
    // The name must belong to a known device type before the folder is searched, so a mistyped
    // name gets the type message and not the one about a missing file. Success here is also what
    // allows type.facts to be dereferenced below.
    if (!FindType(host, o.table, &type)) {
        std::cerr << "varnex signals: " << NotATypeMessage(host, o.table) << "\n";
        return kExitUsage;
    }
    if (!TableExists(host, o.table)) {
        std::cerr << "varnex signals: no command table " << TablePath(host, o.table)
                  << " (give the folder that holds config/ with --host or VARNEX_HOST_DIR)\n";
        return kExitUsage;
    }
    const TypeFacts& facts = *type.facts;
    const std::vector<SignalInfo> signals = TableSignals(host, o.table);
    // One class per answer group, in the order of facts.groups; classOf and the heading below both
    // index it by group number less one.
    const std::vector<GroupClass> classes = GroupClasses(facts, signals);
    auto classOf = [&](const SignalPlace& place) -> std::string {
        return place.group != 0 ? GroupClassName(classes[static_cast<size_t>(place.group - 1)]) : "-";
    };
    if (o.json) {
        nlohmann::json all = nlohmann::json::array();
        for (const SignalInfo& s : signals) {
            // PlaceOf gets the whole signal list as well as the one signal, as its poll may be
            // another signal of the table.
            const SignalPlace place = PlaceOf(facts, signals, s);
            // Absent values are empty strings here, where the text output prints "-". "polls" is
            // true for a signal that is its own poll: cmd-1 with pollSignal 1 gives poll "cmd-1"
            // and polls true, while cmd-2 read from the same answer gives false.
            all.push_back({{"signal", s.signal},
                           {"name", s.name},
                           {"unit", s.unit},
                           {"group", place.group},
                           {"class", place.group != 0 ? classOf(place) : ""},
                           {"setOnly", place.setOnly},
                           {"poll", place.pollSignal != 0 ? "cmd-" + std::to_string(place.pollSignal) : ""},
                           {"polls", place.pollSignal != 0 && place.pollSignal == SignalNumberOf(s.signal)}});
        }
        std::cout << nlohmann::json{{"table", o.table}, {"path", TablePath(host, o.table)}, {"signals", all}}.dump(2)
                  << "\n";
        return kExitOk;
    }
    std::cout << o.table << ": " << signals.size() << " signals; answer groups: " << DescribeGroups(facts) << "\n";
    if (!classes.empty()) {
        std::cout << "group classes:";
        for (size_t g = 0; g < classes.size(); ++g)
            std::cout << (g > 0 ? "," : "") << " " << facts.groups[g].RangeText() << " " << GroupClassName(classes[g]);
        std::cout << "\n";
    }
    // setw holds for the next item only, so the rows below repeat these widths; change both
    // together. Longer text is not cut but pushes the rest of its row to the right.
    std::cout << std::left << std::setw(9) << "signal" << std::setw(7) << "group" << std::setw(7) << "class"
              << std::setw(12) << "poll" << std::setw(8) << "unit"
              << "name\n";
    for (const SignalInfo& s : signals) {
        const SignalPlace place = PlaceOf(facts, signals, s);
        std::cout << std::left << std::setw(9) << s.signal << std::setw(7)
                  << (place.group != 0 ? std::to_string(place.group) : "-") << std::setw(7) << classOf(place)
                  << std::setw(12) << PollText(facts, place) << std::setw(8) << (s.unit.empty() ? "-" : s.unit)
                  << s.name << "\n";
    }
    return kExitOk;
}

}  // namespace

void AddSignalsCommand(CLI::App& app, int* exitCode) {
    // Shared with the callback, because parsing fills the fields after this function has returned.
    auto o = std::make_shared<SignalsOptions>();
    CLI::App* command = app.add_subcommand(
        "signals",
        "the signals of a command table: Name, Unit, answer group and its class, the poll signal each is read from");
    command->add_option("table", o->table, "command-table name of the device type, e.g. batteryadu.ini")->required();
    AddHostOption(*command, &o->host);
    command->add_flag("--json", o->json, "print the signals as JSON");
    command->footer(
        "The class column tells how often `varnex serve` reads the signal's group: fast every cycle (every), slow "
        "once a slow period (slow_every) when all its signals are ratings, settings or identity.\n\n"
        "The poll column names the signal whose request brings the answer a signal is read from (\"every read\": "
        "each read sends its own request; \"set\": only a set uses it).\n\nExample:\n  varnex signals upsnxr.ini\n"
        "  varnex signals daikin.ini --json");
    // Runs during parsing, once the options are filled in; exitCode must still be valid then.
    command->callback([o, exitCode] { *exitCode = RunSignals(*o); });
}

}  // namespace varnex::cli
