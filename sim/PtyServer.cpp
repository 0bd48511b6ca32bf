// The pseudo-terminal and the waiting are the operating system's; this is
// the simulators' only unit that talks to it.
#include "sim/PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// A link to a serving process's terminal, or into the pseudo-terminals,
// that leads nowhere: what a server that was killed leaves behind. Nothing
// else can be opened through it.
bool LeftByAKilledServer(const std::string& target) {
    struct stat st {};
    return (target.rfind("/proc/", 0) == 0 || target.rfind("/dev/pts/", 0) == 0) && stat(target.c_str(), &st) != 0;
}

// The terminal as this process holds it open. The link goes through the
// process rather than to the terminal's name: a killed server cannot remove
// its link, and the system gives a freed terminal's number to the next
// pseudo-terminal anyone opens; a link by name would then lead a client
// still opening it to another program's terminal. Through the process it
// leads nowhere once the process is gone.
std::string HeldTerminal(int fd) { return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd); }

// The device's own bytes of a plan: everything but the line's echo.
std::string AnswerBytes(const std::vector<Piece>& pieces) {
    std::string bytes;
    for (const Piece& piece : pieces)
        if (!piece.echo) bytes += piece.bytes;
    return bytes;
}

}  // namespace

PtyServer::PtyServer(DeviceModel& model, std::string folder, int port, const LinePacing& pacing)
    : m_model(model), m_folder(std::move(folder)), m_port(port), m_pacing(pacing) {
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
    m_bytesIn = 0;
    m_bytesOut = 0;
    m_unprompted = 0;
    m_turns = 0;
    m_lastRequestNs = 0;
    m_lastSentNs = 0;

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
    m_replacedTarget.clear();
    if (lstat(m_link.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            errno = EEXIST;
            return Fail(m_link + " exists and is not a link");
        }
        const std::string target = LinkTarget(m_link);
        if (!LeftByAKilledServer(target)) {
            if (!m_replaceLink) {
                m_error = m_link + " is there already and points at " + target +
                          "; it is left alone (--replace takes its place until the simulator stops)";
                CloseAll();
                return false;
            }
            m_replacedTarget = target;
        }
        if (unlink(m_link.c_str()) != 0) return Fail("cannot replace " + m_link);
    }
    m_linkTarget = HeldTerminal(m_terminalFd);
    if (symlink(m_linkTarget.c_str(), m_link.c_str()) != 0) {
        const int error = errno;
        if (!m_replacedTarget.empty() && symlink(m_replacedTarget.c_str(), m_link.c_str()) == 0) m_replacedTarget.clear();
        errno = error;
        return Fail("cannot link " + m_link);
    }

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
    if (!m_linkTarget.empty() && LinkTarget(m_link) == m_linkTarget && unlink(m_link.c_str()) == 0 &&
        !m_replacedTarget.empty()) {
        if (symlink(m_replacedTarget.c_str(), m_link.c_str()) != 0)
            m_error = "cannot put back " + m_link + " -> " + m_replacedTarget + ": " + std::strerror(errno);
    }
    m_replacedTarget.clear();
    m_linkTarget.clear();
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
    const std::chrono::duration<double, std::milli> charTime(m_pacing.CharacterMs());
    // When the bytes the client wrote have crossed the line.
    std::chrono::steady_clock::time_point lineFree{};
    // A device that talks by itself sends its messages on a schedule of its own.
    using Clock = std::chrono::steady_clock;
    const int interval = m_model.UnpromptedIntervalMs();
    Clock::time_point nextUnprompted = Clock::now() + std::chrono::milliseconds(interval);
    // Late answers waiting for the host's next request, and the request they answer.
    std::vector<Piece> late;
    std::string lateRequest;
    for (;;) {
        int timeout = -1;
        if (interval > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextUnprompted - Clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd watched[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        int rc = poll(watched, 2, timeout);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (rc == 0) {
            if (interval <= 0) continue;
            nextUnprompted = Clock::now() + std::chrono::milliseconds(interval);
            Reply message = m_model.Unprompted();
            if (!message.frame.empty()) ++m_unprompted;
            const std::vector<Piece> pieces = PlanDelivery(message.frame, message.faults);
            if (m_observer && !pieces.empty()) m_observer(std::string(), AnswerBytes(pieces));
            if (!Deliver(pieces, Clock::now(), std::string())) return;
            ++m_turns;
            continue;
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
        m_bytesIn += static_cast<uint64_t>(n);
        // The terminal hands the request over at once; on a paced line its
        // last byte has crossed only a character time per byte later.
        const auto now = std::chrono::steady_clock::now();
        lineFree = std::max(lineFree, now) + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 charTime * static_cast<double>(n));
        const auto requestEnd = lineFree;
        for (const std::string& request : splitter.Feed(buffer, static_cast<size_t>(n))) {
            m_lastRequestNs = NowNs();
            ++m_served;
            Reply reply = m_model.Handle(request);
            std::vector<Piece> pieces = PlanDelivery(reply.echo, reply.frame, reply.faults);
            // Recorded before the answer leaves: whoever reads the answer
            // finds its request already in the record.
            if (m_observer) m_observer(request, AnswerBytes(pieces));
            // A late answer of an earlier request goes out now that the host
            // has moved on to this one, before this one's own answer; this
            // one's, if late too, waits for the next request in its turn.
            std::vector<Piece> due;
            due.swap(late);
            const std::string dueRequest = lateRequest;
            for (Piece& piece : due) piece.late = false;
            TakeLatePieces(&pieces, &late);
            if (!late.empty()) lateRequest = request;
            if (!due.empty() && !Deliver(due, requestEnd, dueRequest)) return;
            if (!Deliver(pieces, requestEnd, request)) return;
        }
    }
}

bool PtyServer::Deliver(const std::vector<Piece>& pieces, std::chrono::steady_clock::time_point requestEnd,
                        const std::string& request) {
    if (!Write(pieces, requestEnd)) return false;
    if (m_sentHook) {
        const std::string answer = AnswerBytes(pieces);
        if (!answer.empty()) m_sentHook(request, answer, std::chrono::steady_clock::now());
    }
    return true;
}

bool PtyServer::Write(const std::vector<Piece>& pieces, std::chrono::steady_clock::time_point requestEnd) {
    using std::chrono::milliseconds;
    const bool paced = m_pacing.baudRate > 0;
    bool answerStarted = false;
    // Paced: when the next answer byte starts on the line.
    std::chrono::steady_clock::time_point next = requestEnd;
    for (const Piece& piece : pieces) {
        if (piece.echo) {
            // The line's echo is there as soon as the request has gone out.
            if (!WriteAll(piece.bytes)) return false;
            continue;
        }
        if (!answerStarted) {
            answerStarted = true;
            next = requestEnd + milliseconds(m_pacing.turnaroundMs > 0 ? m_pacing.turnaroundMs : 0);
            if (!paced && !WaitUntil(next)) return false;
        }
        if (!paced) {
            if (piece.waitMs > 0 && StopWithin(piece.waitMs)) return false;
            if (!WriteAll(piece.bytes)) return false;
            continue;
        }
        next = std::max(next, std::chrono::steady_clock::now()) + milliseconds(piece.waitMs);
        if (!WritePaced(piece.bytes, next)) return false;
        const auto charTime = std::chrono::duration<double, std::milli>(m_pacing.CharacterMs());
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(charTime * piece.bytes.size());
    }
    return true;
}

bool PtyServer::WritePaced(const std::string& bytes, std::chrono::steady_clock::time_point start) {
    const auto charTime = std::chrono::duration<double, std::milli>(m_pacing.CharacterMs());
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Every byte whose last bit has crossed the line by now goes out.
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double, std::milli>(now - start).count();
        size_t due = elapsed <= 0 ? 0 : static_cast<size_t>(elapsed / charTime.count());
        if (due > bytes.size()) due = bytes.size();
        if (due > sent) {
            if (!WriteAll(bytes.substr(sent, due - sent))) return false;
            sent = due;
            continue;
        }
        const auto when =
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(charTime * (sent + 1));
        if (!WaitUntil(when)) return false;
    }
    return true;
}

bool PtyServer::WaitUntil(std::chrono::steady_clock::time_point when) {
    const auto now = std::chrono::steady_clock::now();
    if (when <= now) return true;
    // poll counts whole milliseconds: round up, so a byte never goes out early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now);
    return !StopWithin(static_cast<int>(left.count()));
}

bool PtyServer::WriteAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Counted before they go and taken back when they did not: a client
        // that has read a byte always finds it counted.
        const size_t left = bytes.size() - done;
        m_bytesOut += static_cast<uint64_t>(left);
        const int64_t writing = NowNs();
        ssize_t n = write(m_master, bytes.data() + done, left);
        const size_t written = n > 0 ? static_cast<size_t>(n) : 0;
        m_bytesOut -= static_cast<uint64_t>(left - written);
        if (n > 0) {
            done += written;
            if (done == bytes.size()) m_lastSentNs = writing;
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
