/*
 * Reads and sets environment variables and finds the folders the command starts from, with
 * separate Windows and POSIX definitions except for the two functions at the end. ResolveHostDir
 * tries the option, then the variable, then DefaultHostDir, which builds on ExecutableFolder.
 */
#include "cli/Environment.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace varnex::cli {

#ifdef _WIN32
bool SetEnvironment(const std::string& name, const std::string& value) {
    return _putenv_s(name.c_str(), value.c_str()) == 0;
}
std::string PortDevicePath(int port) { return "\\\\.\\com" + std::to_string(port & 0xFF); }

std::string ExecutableFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut, so it is refused like a failure.
    if (n == 0 || n >= MAX_PATH) return ".";
    return std::filesystem::path(path).parent_path().string();
}

std::string DefaultHostDir() { return ExecutableFolder(); }
#else
namespace {

bool HoldsConfig(const std::filesystem::path& folder) {
    // With an error code, an unreadable path counts as no folder instead of throwing.
    std::error_code ignored;
    return !folder.empty() && std::filesystem::is_directory(folder / "config", ignored);
}

}  // namespace

bool SetEnvironment(const std::string& name, const std::string& value) {
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}
std::string PortDevicePath(int port) {
    const std::string folder = EnvironmentOr("VARNEX_COM_DIR", "");
    if (!folder.empty()) return folder + "/com" + std::to_string(port);
    // Ports count from 1 and ttyS devices from 0: port 1 is /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::string ExecutableFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

std::string DefaultHostDir() {
    // Installed: the tables beside the command's own prefix.
    const std::string folder = ExecutableFolder();
    if (!folder.empty()) {
        const std::filesystem::path installed =
            std::filesystem::path(folder) / VARNEX_DATA_FROM_BINDIR;
        if (HoldsConfig(installed)) return installed.lexically_normal().string();
    }
#ifdef VARNEX_SOURCE_DIR
    // Built and not installed: the source tree's tables.
    if (HoldsConfig(VARNEX_SOURCE_DIR)) return VARNEX_SOURCE_DIR;
#endif
    return ".";
}
#endif

std::string EnvironmentOr(const std::string& name, const std::string& fallback) {
    const char* value = std::getenv(name.c_str());
    // Copied at once, since a later setenv may invalidate the pointer getenv gave.
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string ResolveHostDir(const std::string& option) {
    if (!option.empty()) return option;
    // The default is worked out before the call, even when the variable is set.
    return EnvironmentOr("VARNEX_HOST_DIR", DefaultHostDir());
}

}  // namespace varnex::cli
