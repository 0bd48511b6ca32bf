#include "cli/Library.h"

#include <cstdio>

#include "catalog/TypeCatalog.h"
#include "cli/Environment.h"
#include "cli/PortProbe.h"
#include "comm/ReturnCodes.h"
#include "host/InstanceTable.h"
#include "varnex/varnex.h"

namespace varnex::cli {
namespace {

std::string InitFailure(const std::string& table, int port, const LineSettings& line) {
    std::string reason = ProbePort(port, line);
    if (reason.empty())
        reason = "it opens for a check, but not for the library (VARNEX_LOG=stderr shows the library's reason)";
    return "cannot create the instance of " + table + ": port " + std::to_string(port) + " (" +
           PortDevicePath(port) + ") will not open: " + reason;
}

}  // namespace

bool OpenInstance(const std::string& hostDir, const std::string& table, int port,
                  const LineSettings& line, std::string* why, const std::string& lineAddress) {
    if (!lineAddress.empty()) {
        if (InitInstance(InitArgsFor(hostDir.c_str(), table.c_str(), port, line, lineAddress.c_str())) != 0) return true;
        if (why != nullptr)
            *why = "cannot create the instance of " + table + ": the line " + lineAddress +
                   " will not open (missing, refused, no answer, or a setting it refused; "
                   "VARNEX_LOG=stderr shows the reason)";
        return false;
    }
    if (DLL_VarnexInit(hostDir.c_str(), table.c_str(), port, 0, static_cast<int>(line.baudRate), line.byteSize,
                       line.stopBits, line.parity, 0) != 0)
        return true;
    if (why != nullptr) *why = InitFailure(table, port, line);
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
    // Keeps the text terminated even if the library filled the whole buffer.
    buffer[VARNEX_VALUE_MAX] = '\0';
    // Copied whatever the code is, so the caller must look at the result before using the text.
    if (value != nullptr) *value = buffer;
    return rc;
}

int SetSignal(const std::string& hostDir, const std::string& table, int port, int address,
              const std::string& signal, const std::string& value) {
    char buffer[VARNEX_VALUE_MAX + 1] = {};
    // The library gets a writable buffer, not the caller's string. A longer value is cut to
    // VARNEX_VALUE_MAX characters, without an error.
    std::snprintf(buffer, sizeof buffer, "%s", value.c_str());
    return DLL_VarnexSet(hostDir.c_str(), table.c_str(), port, address, signal.c_str(), buffer, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

const char* CodeMeaning(int code, const std::string& table) {
    // The small codes mean what the type's own answer checks say.
    if (const catalog::TypeFacts* facts = catalog::FindTypeFacts(table))
        for (const TypeCode& own : facts->codes)
            if (own.code == code) return own.text;
    return ReturnCodeText(code);
}

std::string DescribeError(int code, const std::string& table) {
    return "error " + std::to_string(code) + " (" + CodeMeaning(code, table) + ")";
}

}  // namespace varnex::cli
