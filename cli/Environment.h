// The process environment and the folders the command finds by default.
#pragma once
#include <string>

namespace varnex::cli {

// Sets (or replaces) a variable for this process and what it starts.
bool SetEnvironment(const std::string& name, const std::string& value);
// The variable's value, or `fallback` when it is unset or empty.
std::string EnvironmentOr(const std::string& name, const std::string& fallback);

// The folder that holds config/: `option` when given, else $VARNEX_HOST_DIR,
// else the source tree this command was built from.
std::string ResolveHostDir(const std::string& option);

// Where the library opens port N, for messages: $VARNEX_COM_DIR/comN when
// the variable is set, else the system's serial device of that port.
std::string PortDevicePath(int port);

}  // namespace varnex::cli
