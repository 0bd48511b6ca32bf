// The pseudo-terminal and the waiting are the operating system's; this is
// the simulators' only unit that talks to it.
#include "sim/PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "sim/RequestSplitter.h"

namespace varnex::sim {
namespace {

constexpr size_t kReadChunk = 512;
constexpr int kWriteWaitMs = 1000;

bool SetCloseOnExec(int fd) { return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

bool SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The line passes bytes unchanged both ways: no echo, no CR/LF translation,
// no flow control, no signal characters.
bool MakeRaw(int fd) {
    termios line{};
    if (tcgetattr(fd, &line) != 0) return false;
    cfmakeraw(&line);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &line) == 0;
}

std::string LinkTarget(const std::string& link) {
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

PtyServer::PtyServer(DeviceModel& model, std::string folder, int port)
    : m_model(model), m_folder(std::move(folder)), m_port(port) {
    m_link = m_folder + "/com" + std::to_string(m_port);
}

PtyServer::~PtyServer() { Stop(); }

bool PtyServer::Fail(const std::string& what) {
    m_error = what + ": " + std::strerror(errno);
    CloseAll();
    return false;
}

bool PtyServer::Start() {
    if (Running()) return true;
    m_error.clear();
    m_served = 0;

    if (openpty(&m_master, &m_terminalFd, nullptr, nullptr, nullptr) != 0)
        return Fail("cannot open a pseudo-terminal");
    char name[256];
    if (ttyname_r(m_terminalFd, name, sizeof name) != 0) return Fail("cannot name the pseudo-terminal");
    m_terminal = name;
    if (!SetCloseOnExec(m_master) || !SetCloseOnExec(m_terminalFd) || !SetNonBlocking(m_master) ||
        !MakeRaw(m_terminalFd))
        return Fail("cannot set up the pseudo-terminal");
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return Fail("cannot make the stop pipe");

    struct stat existing {};
    if (lstat(m_link.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            errno = EEXIST;
            return Fail(m_link + " exists and is not a link");
        }
        if (unlink(m_link.c_str()) != 0) return Fail("cannot replace " + m_link);
    }
    if (symlink(m_terminal.c_str(), m_link.c_str()) != 0) return Fail("cannot link " + m_link);

    m_thread = std::thread([this] { Serve(); });
    return true;
}

void PtyServer::Stop() {
    if (m_thread.joinable()) {
        const char stop = 1;
        ssize_t ignored = write(m_wake[1], &stop, 1);
        (void)ignored;
        m_thread.join();
    }
    if (!m_terminal.empty() && LinkTarget(m_link) == m_terminal) unlink(m_link.c_str());
    CloseAll();
}

void PtyServer::CloseAll() {
    for (int* fd : {&m_master, &m_terminalFd, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void PtyServer::Serve() {
    RequestSplitter splitter(m_model.Framing());
    for (;;) {
        pollfd watched[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        int rc = poll(watched, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0) return;
        if ((watched[0].revents & POLLIN) == 0) {
            // A hang-up without input: wait a little rather than spin on it.
            if (StopWithin(10)) return;
            continue;
        }
        char buffer[kReadChunk];
        ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (StopWithin(10)) return;
            continue;
        }
        for (const std::string& request : splitter.Feed(buffer, static_cast<size_t>(n))) {
            ++m_served;
            Reply reply = m_model.Handle(request);
            const std::vector<Piece> pieces = PlanDelivery(reply.frame, reply.faults);
            if (!Deliver(pieces)) return;
            if (m_observer) m_observer(request, JoinPieces(pieces));
        }
    }
}

bool PtyServer::Deliver(const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
        if (piece.waitMs > 0 && StopWithin(piece.waitMs)) return false;
        if (!WriteAll(piece.bytes)) return false;
    }
    return true;
}

bool PtyServer::WriteAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return true;  // the line is gone: drop the answer
        pollfd watched[2] = {{m_master, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(watched, 2, kWriteWaitMs) <= 0) return true;  // nobody reads: drop the rest
        if (watched[1].revents != 0) return false;
    }
    return true;
}

bool PtyServer::StopWithin(int ms) {
    pollfd wake{m_wake[0], POLLIN, 0};
    int rc;
    do {
        rc = poll(&wake, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

}  // namespace varnex::sim
