/*
 * Opens a pseudo-terminal pair by its master side, sets the line raw, and moves bytes over it with
 * deadlines. The constructor stores the master only once every step has worked, and the other
 * methods test that descriptor through ok() before they touch the line. The master is
 * non-blocking, so Write and ReadAvailable do their waiting in poll through WaitFor, and
 * CloseMaster turns the object into a failed one.
 */
#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace varnex::test {
namespace {

constexpr int kSettleMs = 20;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A negative timeout becomes 0, because poll would take it as "wait for ever". A hang-up reported
// without the wanted event counts as not ready.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    int rc;
    do {
        rc = poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (entry.revents & events) != 0;
}

}  // namespace

Pty::Pty() {
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    char name[128];
    termios raw{};
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0 ||
        tcgetattr(fd, &raw) != 0) {
        close(fd);
        return;
    }
    // Bytes pass unchanged both ways until the code under test sets its line.
    cfmakeraw(&raw);
    // With both at zero, a read on the line returns at once even when no byte is there.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        close(fd);
        return;
    }
    // Set last, so a failure above leaves ok() false and no descriptor open.
    m_master = fd;
    m_slave = name;
}

Pty::~Pty() { CloseMaster(); }

void Pty::CloseMaster() {
    if (m_master >= 0) close(m_master);
    m_master = -1;
}

bool Pty::MakeCooked() {
    termios line{};
    if (!ok() || tcgetattr(m_master, &line) != 0) return false;
    line.c_iflag |= ICRNL | IXON | IXOFF | BRKINT | ISTRIP;
    line.c_oflag |= OPOST | ONLCR;
    line.c_lflag |= ECHO | ECHOE | ECHOK | ICANON | ISIG | IEXTEN;
    line.c_cc[VMIN] = 1;
    return tcsetattr(m_master, TCSANOW, &line) == 0;
}

bool Pty::LinkAs(const std::string& folder, unsigned number) const {
    if (!ok()) return false;
    std::string link = folder + "/com" + std::to_string(number);
    // symlink refuses a name that exists; having nothing to remove is fine, so the result is not
    // looked at.
    unlink(link.c_str());
    return symlink(m_slave.c_str(), link.c_str()) == 0;
}

bool Pty::Write(const std::string& bytes) {
    std::size_t done = 0;
    while (ok() && done < bytes.size()) {
        ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The line's buffer is full: wait up to a second for room. The second starts anew
            // after each partial write, and on false some bytes may already be on the line.
            if (!WaitFor(m_master, POLLOUT, 1000)) return false;
        } else {
            return false;
        }
    }
    return ok();
}

std::string Pty::ReadAvailable(int timeoutMs, std::size_t atLeast) {
    std::string got;
    if (!ok()) return got;
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        bool enough = got.size() >= atLeast;
        // With timeoutMs 100 and atLeast 4, three bytes after 30 ms leave a wait of 70 ms; the
        // fourth switches to 20 ms, renewed by each further arrival, so the call can run past its
        // deadline.
        int wait = enough ? kSettleMs : static_cast<int>(deadline - NowMs());
        if (!enough && wait <= 0) break;
        if (!WaitFor(m_master, POLLIN, wait)) {
            if (enough) break;
            // Nothing yet, or the slave is not open (the master then reports
            // a hang-up at once): keep to the deadline without spinning.
            if (NowMs() >= deadline) break;
            usleep(2000);
            continue;
        }
        char buffer[512];
        ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            if (enough || NowMs() >= deadline) break;
            usleep(2000);  // EIO: nobody holds the slave right now
        }
    }
    return got;
}

}  // namespace varnex::test
