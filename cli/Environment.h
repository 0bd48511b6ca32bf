// The process environment and the folders the command finds by default.
#pragma once
#include <string>

namespace varnex::cli {

// Sets (or replaces) a variable for this process and what it starts.
bool SetEnvironment(const std::string& name, const std::string& value);
// The variable's value, or `fallback` when it is unset or empty.
std::string EnvironmentOr(const std::string& name, const std::string& fallback);

// The folder that holds config/: `option` when given, else $VARNEX_HOST_DIR,
// else DefaultHostDir().
std::string ResolveHostDir(const std::string& option);
// Windows: the folder the command runs from. Elsewhere: the installed tables
// (<prefix>/share/varnex) when the command is installed, else the source tree
// it was built from.
std::string DefaultHostDir();
// The folder of the running command ("" when it cannot be told).
std::string ExecutableFolder();

// Where the library opens port N, for messages: $VARNEX_COM_DIR/comN when
// the variable is set, else the system's serial device of that port.
std::string PortDevicePath(int port);

}  // namespace varnex::cli
