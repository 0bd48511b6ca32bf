#include "cli/Environment.h"

#include <cstdlib>

namespace varnex::cli {

#ifdef _WIN32
bool SetEnvironment(const std::string& name, const std::string& value) {
    return _putenv_s(name.c_str(), value.c_str()) == 0;
}
std::string PortDevicePath(int port) { return "\\\\.\\com" + std::to_string(port & 0xFF); }
#else
bool SetEnvironment(const std::string& name, const std::string& value) {
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}
std::string PortDevicePath(int port) {
    const std::string folder = EnvironmentOr("VARNEX_COM_DIR", "");
    if (!folder.empty()) return folder + "/com" + std::to_string(port);
    return "/dev/ttyS" + std::to_string(port - 1);
}
#endif

std::string EnvironmentOr(const std::string& name, const std::string& fallback) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string ResolveHostDir(const std::string& option) {
    if (!option.empty()) return option;
    return EnvironmentOr("VARNEX_HOST_DIR", VARNEX_DEFAULT_HOST_DIR);
}

}  // namespace varnex::cli
