#include "cli/Library.h"

#include <filesystem>

#include "cli/Environment.h"
#include "cli/TableInfo.h"
#include "comm/ReturnCodes.h"
#include "varnex/varnex.h"

namespace varnex::cli {
namespace {

std::string InitFailure(const std::string& hostDir, const std::string& table, int port) {
    const std::string device = PortDevicePath(port);
    std::error_code ignored;
    std::string why = "cannot create the instance of " + table + " on port " + std::to_string(port) + ": ";
    if (!std::filesystem::exists(device, ignored)) {
        why += "port " + std::to_string(port) + " could not be opened (" + device + " does not exist)";
    } else {
        why += "either " + table +
               " is not a device type this library serves (names are case-sensitive), or port " +
               std::to_string(port) + " (" + device +
               ") could not be opened (held by another program, or the line refused the settings)";
    }
    if (!TableExists(hostDir, table)) why += "; note: there is no command table " + TablePath(hostDir, table);
    return why;
}

}  // namespace

bool OpenInstance(const std::string& hostDir, const std::string& table, int port,
                  const LineOptions& line, std::string* why) {
    if (DLL_VarnexInit(hostDir.c_str(), table.c_str(), port, 0, line.baud, line.bits, line.stop,
                       line.parity, 0) != 0)
        return true;
    if (why != nullptr) *why = InitFailure(hostDir, table, port);
    return false;
}

void CloseInstance(const std::string& hostDir, const std::string& table, int port) {
    DLL_VarnexUnInit(hostDir.c_str(), table.c_str(), port);
}

int ReadSignal(const std::string& hostDir, const std::string& table, int port, int address,
               const std::string& signal, std::string* value) {
    char buffer[VARNEX_VALUE_MAX + 1] = {};
    int rc = DLL_VarnexRead(hostDir.c_str(), table.c_str(), port, address, signal.c_str(), buffer,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    buffer[VARNEX_VALUE_MAX] = '\0';
    if (value != nullptr) *value = buffer;
    return rc;
}

std::string DescribeError(int code) {
    return "error " + std::to_string(code) + " (" + ReturnCodeText(code) + ")";
}

}  // namespace varnex::cli
