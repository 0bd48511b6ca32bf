#include "platform/SerialHandle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Env.h"
#include "Descriptor.h"

namespace varnex::platform {
namespace {

using posix::kGoneEvents;
using posix::LineGoneError;
using posix::PollOnce;

// Mark and space parity need CMSPAR; a system without it cannot take them.
#ifdef CMSPAR
constexpr tcflag_t kMarkSpace = CMSPAR;
#else
constexpr tcflag_t kMarkSpace = 0;
#endif

#ifdef CRTSCTS
constexpr tcflag_t kHardwareFlow = CRTSCTS;
#else
constexpr tcflag_t kHardwareFlow = 0;
#endif

// How long a write waits for room in the output queue before it gives up.
constexpr int kWriteStallMs = 1000;
// Step of the wait on a hung-up line, which polls readable at once without data.
constexpr uint32_t kHangupStepMs = 5;

struct BaudEntry {
    uint32_t rate;
    speed_t code;
};

// Every rate this system's termios names.
const BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

bool BaudCode(uint32_t rate, speed_t* code) {
    for (const BaudEntry& entry : kBauds) {
        if (entry.rate == rate) {
            *code = entry.code;
            return true;
        }
    }
    return false;
}

bool SizeFlag(uint8_t byteSize, tcflag_t* flag) {
    switch (byteSize) {
        case 5: *flag = CS5; return true;
        case 6: *flag = CS6; return true;
        case 7: *flag = CS7; return true;
        case 8: *flag = CS8; return true;
        default: return false;
    }
}

// The line-control bits of the parity codes 0 none, 1 odd, 2 even, 3 mark, 4 space.
bool ParityFlags(uint8_t parity, tcflag_t* flags) {
    switch (parity) {
        case 0: *flags = 0; return true;
        case 1: *flags = PARENB | PARODD; return true;
        case 2: *flags = PARENB; return true;
        case 3: *flags = PARENB | kMarkSpace | PARODD; return kMarkSpace != 0;
        case 4: *flags = PARENB | kMarkSpace; return kMarkSpace != 0;
        default: return false;
    }
}

// Stop codes 0 one, 2 two; one and a half (1) is a framing termios cannot make.
bool StopFlag(uint8_t stopBits, tcflag_t* flag) {
    switch (stopBits) {
        case 0: *flag = 0; return true;
        case 2: *flag = CSTOPB; return true;
        default: return false;
    }
}

// The bits of each termios field that Configure decides.
constexpr tcflag_t kInputBits =
    IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
constexpr tcflag_t kOutputBits = OPOST;
constexpr tcflag_t kLocalBits = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kControlBits =
    CSIZE | PARENB | PARODD | kMarkSpace | CSTOPB | kHardwareFlow | CLOCAL | CREAD;

bool SameLine(const termios& want, const termios& got) {
    return (want.c_iflag & kInputBits) == (got.c_iflag & kInputBits) &&
           (want.c_oflag & kOutputBits) == (got.c_oflag & kOutputBits) &&
           (want.c_lflag & kLocalBits) == (got.c_lflag & kLocalBits) &&
           (want.c_cflag & kControlBits) == (got.c_cflag & kControlBits) &&
           want.c_cc[VMIN] == got.c_cc[VMIN] && want.c_cc[VTIME] == got.c_cc[VTIME] &&
           cfgetispeed(&want) == cfgetispeed(&got) && cfgetospeed(&want) == cfgetospeed(&got);
}

// Port N is $VARNEX_COM_DIR/comN when that folder is named, else /dev/ttyS<N-1>.
bool PortPath(unsigned number, char* path, size_t size) {
    if (number == 0 || number > 255) return false;
    const char* folder = EnvValue("VARNEX_COM_DIR");
    int n = (folder != nullptr && folder[0] != '\0')
                ? std::snprintf(path, size, "%s/com%u", folder, number)
                : std::snprintf(path, size, "/dev/ttyS%u", number - 1);
    return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

SerialHandle::~SerialHandle() {
    if (IsOpen()) Close();
}

void SerialHandle::NoteFailure(const char* what, const char* path, int systemError) {
    // A long path is cut to the buffer.
    if (std::snprintf(m_szFailure, sizeof m_szFailure, "%s%s%s%s%s", path, path[0] != '\0' ? ": " : "", what,
                  systemError != 0 ? ": " : "", systemError != 0 ? std::strerror(systemError) : "") < 0)
        m_szFailure[0] = '\0';
}

bool SerialHandle::Open(unsigned number) {
    m_szFailure[0] = '\0';
    if (IsOpen()) return false;
    char path[PATH_MAX];
    if (!PortPath(number, path, sizeof path)) {
        NoteFailure("no device for this port number (1 to 255)", "", 0);
        return false;
    }
    return OpenPath(path);
}

bool SerialHandle::OpenPath(const char* path) {
    m_szFailure[0] = '\0';
    if (IsOpen() || path == nullptr || path[0] == '\0') return false;
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        NoteFailure("cannot open", path, errno);
        return false;
    }
    // Held exclusively, as a Windows port is: the lock refuses every other
    // opener, TIOCEXCL refuses further opens of the tty (except by root).
    const bool line = isatty(fd) == 1;
    if (!line || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        NoteFailure(line ? "held by another program" : "not a serial line", path, line ? errno : 0);
        close(fd);
        return false;
    }
    Opened(fd);
    m_bUndrained = false;
    m_bReadable = false;
    return true;
}

bool SerialHandle::Configure(const LineSettings& settings) {
    if (!IsOpen()) return false;
    const int fd = static_cast<int>(m_handle);

    tcflag_t size = 0, parity = 0, stop = 0;
    speed_t speed = 0;
    if (!SizeFlag(settings.byteSize, &size) || !ParityFlags(settings.parity, &parity) ||
        !StopFlag(settings.stopBits, &stop) || !BaudCode(settings.baudRate, &speed)) {
        NoteFailure("a setting this system's serial lines cannot take (rate, data bits, parity or stop bits)", "", 0);
        return false;
    }

    termios line{};
    if (tcgetattr(fd, &line) != 0) {
        NoteFailure("cannot read the line's settings", "", errno);
        return false;
    }
    // Raw: no echo, no line editing, no translation, no flow control.
    line.c_iflag &= ~kInputBits;
    if (settings.parity != 0) line.c_iflag |= INPCK;
    line.c_oflag &= ~kOutputBits;
    line.c_lflag &= ~kLocalBits;
    line.c_cflag &= ~kControlBits;
    line.c_cflag |= size | parity | stop | CLOCAL | CREAD;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (cfsetispeed(&line, speed) != 0 || cfsetospeed(&line, speed) != 0) return false;

    // The queue sizes (1024 bytes each on Windows) are the driver's own here:
    // termios has no call to set them.
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        NoteFailure("the line refused the settings", "", errno);
        return false;
    }
    // tcsetattr succeeds when any one change took; read back what the line holds.
    termios taken{};
    if (tcgetattr(fd, &taken) != 0 || !SameLine(line, taken)) {
        NoteFailure("the line did not take all of the settings", "", 0);
        return false;
    }
    m_bUndrained = false;
    return tcflush(fd, TCIOFLUSH) == 0;
}

int SerialHandle::Write(const void* data, int length) {
    if (!IsOpen() || length < 0 || (data == nullptr && length > 0)) return -1;
    const int fd = static_cast<int>(m_handle);
    const char* bytes = static_cast<const char*>(data);
    int written = 0;
    while (written < length) {
        ssize_t n = write(fd, bytes + written, static_cast<size_t>(length - written));
        if (n > 0) {
            written += static_cast<int>(n);
            m_bUndrained = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The output queue is full: wait a bounded time for room.
            short revents = 0;
            int rc = PollOnce(fd, POLLOUT, kWriteStallMs, &revents);
            if (MarkGoneIf(rc > 0 && (revents & kGoneEvents) != 0)) break;
            if (rc > 0 && (revents & POLLOUT) != 0) continue;
            break;
        }
        if (n < 0) MarkGoneIf(LineGoneError(errno));
        break;
    }
    return written > 0 || length == 0 ? written : -1;
}

int SerialHandle::Queued() {
    if (!IsOpen()) return -1;
    int count = 0;
    if (ioctl(static_cast<int>(m_handle), FIONREAD, &count) != 0) {
        MarkGoneIf(LineGoneError(errno));
        return -1;
    }
    return count;
}

bool SerialHandle::WaitInput(uint32_t timeoutMs) {
    m_bReadable = false;
    if (!IsOpen() || m_bBroken) return false;
    short revents = 0;
    int rc = PollOnce(static_cast<int>(m_handle), POLLIN, timeoutMs, &revents);
    if (rc < 0) {
        MarkGoneIf(LineGoneError(errno));
        return false;
    }
    if (rc == 0) return false;
    if ((revents & kGoneEvents) != 0) {
        // Hung up: what it had queued before may still be read, and then
        // nothing, for ever. Its bytes are not waited for.
        if (Queued() > 0) return true;
        MarkGoneIf(true);
        return false;
    }
    m_bReadable = (revents & POLLIN) != 0;
    return m_bReadable;
}

int SerialHandle::ReadQueued(void* buffer, int length) {
    const bool readable = m_bReadable;
    m_bReadable = false;
    if (!IsOpen() || buffer == nullptr || length < 0) return -1;
    if (length == 0) return 0;
    for (;;) {
        ssize_t n = read(static_cast<int>(m_handle), buffer, static_cast<size_t>(length));
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            MarkGoneIf(LineGoneError(errno));
            return -1;
        }
        // A hung-up terminal reads as end of file: nothing, for ever.
        if (m_bBroken) return -1;
        // Readable by the wait yet nothing to read, and not hung up: the
        // next wait would report it at once again, so the caller's loop is
        // slowed to small steps instead of spinning.
        if (readable) SleepMs(kHangupStepMs);
        return 0;
    }
}

bool SerialHandle::Purge() {
    if (!IsOpen()) return false;
    const int fd = static_cast<int>(m_handle);
    // Output written but not yet on the wire is part of a request: let it
    // leave first (the line has no flow control, so this takes the wire time
    // of the queued bytes). Once drained, only the input is dropped: dropping
    // the output queue of a pseudo-terminal discards bytes its peer has not
    // read yet. A line that cannot drain has both queues dropped. Nothing
    // written since the last drain: there is nothing to wait for.
    int drained = 0;
    if (m_bUndrained) {
        do {
            drained = tcdrain(fd);
        } while (drained != 0 && errno == EINTR);
        if (drained != 0) MarkGoneIf(LineGoneError(errno));
        m_bUndrained = false;
    }
    if (tcflush(fd, drained == 0 ? TCIFLUSH : TCIOFLUSH) == 0) return true;
    MarkGoneIf(LineGoneError(errno));
    return false;
}

bool SerialHandle::CheckLine() {
    if (!IsOpen()) return false;
    if (m_bBroken) return false;
    // A hang-up or an error is reported whatever events are asked for.
    short revents = 0;
    int rc = PollOnce(static_cast<int>(m_handle), 0, 0, &revents);
    MarkGoneIf(rc < 0 ? LineGoneError(errno) : rc > 0 && (revents & kGoneEvents) != 0);
    return !m_bBroken;
}

void SerialHandle::Discard() {
    if (!IsOpen()) return;
    if (!Close()) {
        // Linux frees the descriptor even when close() reports an error;
        // another attempt could close a descriptor opened meanwhile.
        Forget();
    }
}

bool SerialHandle::Close() {
    if (!IsOpen()) return true;
    const int fd = static_cast<int>(m_handle);
    // Unsent output would hold close() until it drained; the next opener
    // must also find the tty without our exclusive flag.
    tcflush(fd, TCOFLUSH);
    ioctl(fd, TIOCNXCL);
    if (close(fd) != 0) return false;  // the lock goes with the descriptor
    Forget();
    return true;
}

}  // namespace varnex::platform
