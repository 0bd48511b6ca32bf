// The options every verb that talks to a device takes, and the checks made
// before the first call into the library.
#pragma once
#include <string>
#include <vector>

#include "cli/Library.h"
#include "cli/CatalogNames.h"

namespace CLI {
class App;
}

namespace varnex::cli {

struct DeviceOptions {
    std::string host;
    std::string table;
    int port = 1;
    bool portGiven = false;
    std::string lineUrl;  // --line: a line behind a device server, or a device path
    LineSettings settings;  // --baud --bits --parity --stop
    std::string comDir;
    std::string address = "1";
};

// --host --table --port or --line --baud --bits --parity --stop --com-dir --address.
void AddDeviceOptions(CLI::App& command, DeviceOptions* options);
// --host alone (verbs that only look at tables).
void AddHostOption(CLI::App& command, std::string* host);

// "\"x.ini\" is not a device type (did you mean ...?); ...": why a name is refused.
std::string NotATypeMessage(const std::string& host, const std::string& table);


// What the checks found out, ready for the library calls.
struct Device {
    std::string host;
    std::string table;
    int port = 1;
    LineSettings settings;
    TypeRow type;
    std::vector<int> addresses;
    std::vector<SignalInfo> signals;  // every cmd-N section of the table
    std::string lineUrl;              // --line: opened by what it is, keyed by `port`
};

// Sets VARNEX_COM_DIR from --com-dir, checks --line, resolves the host
// folder, and checks the type, its table and the addresses. 0, or the exit code after the
// message (prefixed with "varnex VERB: ") went to standard error.
int PrepareDevice(const char* verb, const DeviceOptions& options, Device* device);

// Refuses a type without a read operation (the library answers -1 to each read).
int RefuseWithoutRead(const char* verb, const Device& device);

// Each of `names` as its section name: a "cmd-N" as it is, else the signal
// whose "Name" it is (letter case aside). The exit code as above; a name two
// signals share, or none has, is refused.
int SignalsByName(const char* verb, const Device& device, const std::vector<std::string>& names,
                  std::vector<std::string>* sections);

// Checks that each signal is a "cmd-N" section of the table; the exit code as
// above. A number of `sectionless` may lack its section (a set command that
// needs none), with a note on standard error.
int CheckSignals(const char* verb, const Device& device, const std::vector<std::string>& signals,
                 const std::vector<int>& sectionless = {});

// Creates the device's instance (DLL_VarnexInit, or on --line's line); false
// after a message saying why it failed.
bool OpenDevice(const char* verb, const Device& device);
void CloseDevice(const Device& device);

}  // namespace varnex::cli
