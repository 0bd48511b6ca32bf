// varnex list: every row of the library's device-type table with its
// command-table name, protocol family, read and set, bus addresses, usual line
// settings and answer groups, and whether a simulator and a shipped table exist.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/Environment.h"
#include "cli/Simulators.h"
#include "cli/ExitCodes.h"
#include "cli/CatalogNames.h"

namespace varnex::cli {
namespace {

// The parser writes into this through the pointers given out in AddListCommand, and RunList reads
// it after parsing.
struct ListOptions {
    std::string host;
    bool json = false;
};

const char* YesNo(bool value) { return value ? "yes" : "no"; }

nlohmann::json RowJson(const TypeRow& row, const std::string& host) {
    const TypeFacts& f = *row.facts;
    nlohmann::json groups = nlohmann::json::array();
    for (const AnswerGroup& group : f.groups)
        groups.push_back({{"signals", group.RangeText()}, {"polls", group.polls}});
    nlohmann::json item = {
        {"number", row.number},
        {"name", row.name},
        {"model", f.model},
        {"kind", f.kind},
        {"family", f.family},
        {"read", row.reads},
        {"set", row.sets},
        {"simulator", HasSimulator(row.name)},
        {"shippedTable", row.shippedTable},
        {"tablePath", TablePath(host, row.name)},
        {"addresses", {{"first", f.firstAddress}, {"last", f.lastAddress}, {"sent", f.addressSent}}},
        {"line",
         {{"baud", f.line.baudRate},
          {"bits", f.line.byteSize},
          {"parity", f.line.parity},
          {"stop", f.line.stopBits},
          {"text", DescribeLine(f.line)}}},
        {"groups", groups},
        {"fillGroupsFirst", f.fillGroupsFirst},
        {"groupNote", f.groupNote},
        {"setOnly", f.setOnly},
    };
    if (row.sets) {
        item["setSignal"] = f.setSignal;
        item["setValue"] = f.setValue;
        item["setNote"] = f.setNote;
    }
    return item;
}

int RunList(const ListOptions& o) {
    const std::string host = ResolveHostDir(o.host);
    const std::vector<TypeRow> rows = AllTypes(host);
    if (o.json) {
        nlohmann::json all = nlohmann::json::array();
        for (const TypeRow& row : rows) all.push_back(RowJson(row, host));
        std::cout << nlohmann::json{{"host", host}, {"types", all}}.dump(2) << "\n";
        return kExitOk;
    }
    std::cout << std::left << std::setw(3) << "#" << std::setw(19) << "command table" << std::setw(5) << "read"
              << std::setw(4) << "set" << std::setw(4) << "sim" << std::setw(6) << "table" << std::setw(11)
              << "addresses" << std::setw(9) << "line"
              << "device and protocol\n";
    for (const TypeRow& row : rows) {
        const TypeFacts& f = *row.facts;
        std::cout << std::left << std::setw(3) << row.number << std::setw(19) << row.name << std::setw(5)
                  << YesNo(row.reads) << std::setw(4) << YesNo(row.sets) << std::setw(4) << YesNo(HasSimulator(row.name))
                  << std::setw(6) << YesNo(row.shippedTable) << std::setw(11)
                  << (std::to_string(f.firstAddress) + "-" + std::to_string(f.lastAddress)) << std::setw(9)
                  << DescribeLine(f.line) << f.kind << " " << f.model << ": " << f.family << "\n";
        std::cout << "   answer groups: " << DescribeGroups(f) << "\n";
        if (!f.addressSent) std::cout << "   the address plays no part on the line\n";
        if (row.sets && !f.setNote.empty()) std::cout << "   set: " << f.setNote << "\n";
    }
    std::cout << "\ncommand tables from " << (std::filesystem::path(host) / "config").string() << "\n";
    return kExitOk;
}

}  // namespace

void AddListCommand(CLI::App& app, int* exitCode) {
    // The options must outlive this function: the parser fills them and the callback reads them
    // later. The callback's copy of the shared pointer keeps them alive, and `exitCode` has to
    // stay valid just as long.
    auto o = std::make_shared<ListOptions>();
    CLI::App* list = app.add_subcommand(
        "list", "the device types: tables, protocols, read and set, addresses, line settings, answer groups");
    AddHostOption(*list, &o->host);
    list->add_flag("--json", o->json, "print the list as JSON");
    list->footer("Example:\n  varnex list\n  varnex list --json");
    list->callback([o, exitCode] { *exitCode = RunList(*o); });
}

}  // namespace varnex::cli
