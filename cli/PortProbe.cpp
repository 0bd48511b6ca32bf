#include "cli/PortProbe.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/Environment.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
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

#ifndef _WIN32
namespace {

// What the path is when it is not a serial line the library can open; "" when it may be one.
std::string NotALine(const std::string& device) {
    struct stat link {};
    // lstat looks at the name itself and does not follow a link, so a failure here means the name
    // cannot be reached, not that a link's target is gone.
    if (lstat(device.c_str(), &link) != 0) {
        if (errno == EACCES) return "permission denied on the way to it (" + std::string(std::strerror(errno)) + ")";
        return "it does not exist";
    }
    struct stat st {};
    // stat follows links. As lstat has just succeeded, a failure here usually concerns the target,
    // which is why the link is read below to name it.
    if (stat(device.c_str(), &st) != 0) {
        if (errno == ELOOP) return "it is a loop of symbolic links";
        if (errno == EACCES) return "permission denied on the way to it";
        char target[4096];
        const ssize_t n = readlink(device.c_str(), target, sizeof target - 1);
        // readlink writes no terminator, so the string is built from the length it returns.
        if (n > 0) return "it is a link to " + std::string(target, static_cast<size_t>(n)) + ", which does not exist";
        return "it does not exist";
    }
    if (S_ISREG(st.st_mode)) return "it is a regular file, not a serial line";
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a serial line";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a serial line";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a serial line";
    // A character device passes, though it need not be a terminal: /dev/null gets through here and
    // is stopped by isatty in TryLine.
    if (!S_ISCHR(st.st_mode)) return "it is not a serial line";
    return "";
}

std::string SettingRefused(const LineSettings& line) {
    if (line.stopBits == 1) return "a setting the line cannot take: one and a half stop bits (--stop 1)";
    if (!StandardRate(line.baudRate)) return "a setting the line cannot take: " + std::to_string(line.baudRate) + " is not a rate this system's serial lines take";
    return "";
}

// Opens the line as the library does and tries the settings on it.
std::string TryLine(const std::string& device, const LineSettings& line) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return "permission denied (" + std::string(std::strerror(error)) +
                   "; serial lines often belong to the group dialout)";
        if (error == EBUSY) return "held by another program or instance (" + std::string(std::strerror(error)) + ")";
        if (error == ENXIO || error == ENODEV) return "the device is missing (" + std::string(std::strerror(error)) + ")";
        if (error == ELOOP) return "it is a loop of symbolic links";
        return std::strerror(error);
    }
    std::string why;
    termios settings {};
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
        why = "it is not a serial line (a device that is not a terminal)";
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = "held by another program or instance (it holds the line's lock)";
    } else {
        flock(fd, LOCK_UN);
        settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
        static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        settings.c_cflag |= kSizes[std::min(std::max(static_cast<int>(line.byteSize), 5), 8) - 5];
        if (tcsetattr(fd, TCSANOW, &settings) != 0) why = "a setting the line cannot take (" + std::string(std::strerror(errno)) + ")";
    }
    close(fd);
    return why;
}

}  // namespace
#endif

std::string ProbePort(int port, const LineSettings& line) {
    const std::string device = PortDevicePath(port);
#ifdef _WIN32
    (void)line;
    (void)device;
    return "no such port, or held by another program";
#else
    std::string why = NotALine(device);
    if (why.empty()) why = SettingRefused(line);
    if (why.empty()) why = TryLine(device, line);
    return why;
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
