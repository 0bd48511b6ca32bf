#include "cli/PortProbe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/Environment.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace varnex::cli {
namespace {

#ifndef _WIN32
bool StandardRate(int baud) {
    static const int kRates[] = {50,    75,    110,   134,    150,    200,    300,    600,
                                 1200,  1800,  2400,  4800,   9600,   19200,  38400,  57600,
                                 115200, 230400, 460800, 500000, 576000, 921600, 1000000};
    for (int rate : kRates)
        if (rate == baud) return true;
    return false;
}
#endif

}  // namespace

std::string ProbePort(int port, const LineOptions& line) {
    const std::string device = PortDevicePath(port);
#ifdef _WIN32
    (void)line;
    (void)device;
    return "no such port, or held by another program";
#else
    std::error_code ignored;
    if (!std::filesystem::exists(device, ignored)) return "it does not exist";
    if (line.stop == 1) return "this system's serial lines cannot take one and a half stop bits (--stop 1)";
    if (!StandardRate(line.baud)) return std::to_string(line.baud) + " is not a rate this system's serial lines take";
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return "";
#endif
}

bool ErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

}  // namespace varnex::cli
