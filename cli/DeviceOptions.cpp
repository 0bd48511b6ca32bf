#include "cli/DeviceOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

#include "catalog/AddressList.h"
#include "cli/Environment.h"
#include "cli/ExitCodes.h"
#include "cli/OptionChecks.h"
#include "cli/Suggest.h"
#include "comm/lines/LineUrl.h"
#include "platform/Text.h"

namespace varnex::cli {
namespace {

using platform::Lower;

// An option of a line setting, its default shown as the number it is: a
// byte-sized setting would be shown as a character.
template <class T>
CLI::Option* SettingOption(CLI::App& command, const char* name, T* setting, const char* help) {
    return command.add_option(name, *setting, help)->default_str(std::to_string(*setting));
}

int Refuse(const char* verb, const std::string& message) {
    std::cerr << "varnex " << verb << ": " << message << "\n";
    return kExitUsage;
}

}  // namespace

void AddHostOption(CLI::App& command, std::string* host) {
    command.add_option("--host", *host,
                       "folder holding config/ (default: $VARNEX_HOST_DIR, else the installed or built tables)");
}

void AddDeviceOptions(CLI::App& command, DeviceOptions* o) {
    AddHostOption(command, &o->host);
    command.add_option("--table", o->table, "command-table name of the device type, e.g. batteryadu.ini")
        ->required();
    command.add_option("--port", o->port, "COM port number (with --line: the number its records show, default 1)")
        ->check(WholeIn(1, 255, "(COM1 to COM255)"))
        ->each([o](const std::string&) { o->portGiven = true; });
    command.add_option("--line", o->lineUrl,
                       "a line behind a serial device server in place of --port: tcp://HOST:PORT (raw), "
                       "rfc2217://HOST:PORT, or a device path");
    LineSettings& line = o->settings;
    SettingOption(command, "--baud", &line.baudRate, "baud rate")->check(WholeIn(50, 4000000, "bits per second"));
    SettingOption(command, "--bits", &line.byteSize, "data bits, 5 to 8")->check(WholeIn(5, 8, "data bits"));
    SettingOption(command, "--parity", &line.parity, "0 none, 1 odd, 2 even, 3 mark, 4 space")
        ->check(WholeIn(0, 4, "(0 none, 1 odd, 2 even, 3 mark, 4 space)"));
    SettingOption(command, "--stop", &line.stopBits, "stop bits: 0 one, 1 one and a half, 2 two")
        ->check(WholeIn(0, 2, "(0 one, 1 one and a half, 2 two)"));
    command.add_option("--com-dir", o->comDir, "folder of comN links (sets VARNEX_COM_DIR)");
    command.add_option("--address", o->address, "bus address(es): 1, 1-20 or 1,3,7")->capture_default_str();
}

std::string NotATypeMessage(const std::string& host, const std::string& table) {
    std::string message = "\"" + table + "\" is not a device type";
    const std::vector<TypeRow> rows = AllTypes(host);
    std::vector<std::string> names;
    for (const TypeRow& row : rows) names.push_back(row.name);
    // The nearest name is only a hint. If it differs from the typed one in case alone, the message
    // says so, since types are matched exactly.
    const std::string closest = ClosestName(table, names);
    if (!closest.empty())
        message += Lower(closest) == Lower(table) ? " (names are case-sensitive: did you mean " + closest + "?)"
                                                  : " (did you mean " + closest + "?)";
    return message + "; `varnex list` shows the " + std::to_string(rows.size()) + " command-table names";
}

int PrepareDevice(const char* verb, const DeviceOptions& o, Device* d) {
    if (!o.comDir.empty() && !SetEnvironment("VARNEX_COM_DIR", o.comDir))
        return Refuse(verb, "cannot set VARNEX_COM_DIR");
    if (o.lineUrl.empty() && !o.portGiven) return Refuse(verb, "--port is required (or --line URL for a line behind a device server)");
    if (!o.lineUrl.empty()) {
        LineUrl url;
        std::string why;
        if (!ParseLineUrl(o.lineUrl, &url, &why)) return Refuse(verb, "--line: " + why);
        d->lineUrl = o.lineUrl;
    }
    d->host = ResolveHostDir(o.host);
    d->table = o.table;
    d->port = !o.lineUrl.empty() && !o.portGiven ? 1 : o.port;
    d->settings = o.settings;
    if (!FindType(d->host, o.table, &d->type)) return Refuse(verb, NotATypeMessage(d->host, o.table));
    if (!TableExists(d->host, o.table))
        return Refuse(verb, "no command table " + TablePath(d->host, o.table) +
                                " (give the folder that holds config/ with --host or VARNEX_HOST_DIR)");
    std::string why;
    if (!catalog::ParseAddressList(o.address, &d->addresses, &why)) return Refuse(verb, "--address " + o.address + ": " + why);
    const TypeFacts& facts = *d->type.facts;
    for (int address : d->addresses) {
        if (address < facts.firstAddress || address > facts.lastAddress)
            return Refuse(verb, "address " + std::to_string(address) + " is outside the range of " + o.table +
                                    " (" + DescribeAddresses(facts) + ")");
    }
    d->signals = TableSignals(d->host, o.table);
    return 0;
}

// Returns 0 when the type can be read, so a verb can refuse before it opens the device.
int RefuseWithoutRead(const char* verb, const Device& d) {
    if (d.type.reads) return 0;
    return Refuse(verb, d.table + " has no read operation (the library answers -1 to every read of it)");
}

int SignalsByName(const char* verb, const Device& d, const std::vector<std::string>& names,
                  std::vector<std::string>* sections) {
    sections->clear();
    for (const std::string& name : names) {
        // Anything that begins with cmd-, in upper or lower case, goes through as typed.
        // CheckSignals is stricter: CMD-3 passes here and is refused there.
        if (Lower(name).rfind("cmd-", 0) == 0) {
            sections->push_back(name);
            continue;
        }
        std::vector<std::string> found;
        for (const SignalInfo& info : d.signals)
            if (!info.name.empty() && Lower(info.name) == Lower(name)) found.push_back(info.signal);
        if (found.empty())
            return Refuse(verb, "\"" + name + "\" is not a signal name (signals are cmd-1, cmd-2, ... or their names: `varnex signals " +
                                    d.table + "` lists them)");
        // A name shared by several signals is never settled by picking one; the message lists the
        // sections to choose from.
        if (found.size() > 1) {
            std::string list;
            for (const std::string& signal : found) list += (list.empty() ? "" : ", ") + signal;
            return Refuse(verb, "\"" + name + "\" names " + list + " in " + d.table + "; give the section name");
        }
        sections->push_back(found.front());
    }
    return 0;
}

// Checks section names against the table. `sectionless` holds the numbers that may be used without
// a section: those get a note on the error stream, while any other missing section is refused.
int CheckSignals(const char* verb, const Device& d, const std::vector<std::string>& signals,
                 const std::vector<int>& sectionless) {
    for (const std::string& signal : signals) {
        if (signal.rfind("cmd-", 0) != 0 || SignalNumberOf(signal) == 0)
            return Refuse(verb, "\"" + signal + "\" is not a signal name (signals are cmd-1, cmd-2, ...)");
        if (TableHasSignal(d.host, d.table, signal)) continue;
        if (std::find(sectionless.begin(), sectionless.end(), SignalNumberOf(signal)) != sectionless.end()) {
            std::cerr << "varnex " << verb << ": note: " << signal << " has no section in " << TablePath(d.host, d.table)
                      << "; the driver takes a missing section's defaults\n";
            continue;
        }
        return Refuse(verb, signal + " is not in " + TablePath(d.host, d.table) + " (it has " + SignalSpan(d.signals) + ")");
    }
    return 0;
}

bool OpenDevice(const char* verb, const Device& d) {
    std::string why;
    if (OpenInstance(d.host, d.table, d.port, d.settings, &why, d.lineUrl)) return true;
    std::cerr << "varnex " << verb << ": " << why << "\n";
    return false;
}

void CloseDevice(const Device& d) { CloseInstance(d.host, d.table, d.port); }

}  // namespace varnex::cli
