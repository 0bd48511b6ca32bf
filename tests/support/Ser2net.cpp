#include "support/Ser2net.h"

#include "support/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace varnex::test {
namespace {

// Installed by the distribution's package (scripts/install-deps.sh).
const char* Binary() {
    static const char* const kPlaces[] = {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"};
    for (const char* place : kPlaces)
        if (access(place, X_OK) == 0) return place;
    return nullptr;
}

// The connection is closed as soon as it is made; only whether it was accepted matters.
bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int Ser2net::FreePort() { return FreeLoopbackPort(); }

// The port stays 0 until the first Start picks one, so Url and Port are of use only after that.
// The index returned is the position in m_accepters.
int Ser2net::Serve(const std::string& device, Kind kind, const std::string& settings) {
    m_accepters.push_back(Accepter{device, kind, settings, 0});
    return static_cast<int>(m_accepters.size() - 1);
}

std::string Ser2net::Url(int accepter) const {
    const Accepter& a = m_accepters[static_cast<size_t>(accepter)];
    return std::string(a.kind == kRaw ? "tcp" : "rfc2217") + "://127.0.0.1:" + std::to_string(a.port);
}

// Returns false so that a caller can record the reason and leave in one statement.
bool Ser2net::Fail(const std::string& why) {
    m_error = why;
    return false;
}

bool Ser2net::Start() {
    if (Running()) return true;
    const char* binary = Binary();
    if (binary == nullptr) return Fail("ser2net is not installed (scripts/install-deps.sh installs it)");
    for (Accepter& a : m_accepters)
        if (a.port == 0) a.port = FreePort();
    if (m_probePort == 0) m_probePort = FreePort();

    // The probe accepter comes last: once it accepts, the ones before it do.
    // Its device never opens, so probing it leaves the others' devices alone.
    std::string config;
    int n = 0;
    for (const Accepter& a : m_accepters) {
        config += "connection: &line" + std::to_string(n++) + "\n";
        config += std::string("  accepter: ") + (a.kind == kRfc2217 ? "telnet(rfc2217),tcp," : "tcp,") +
                  "127.0.0.1," + std::to_string(a.port) + "\n";
        config += "  connector: serialdev," + a.device + "," + a.settings + ",local\n";
        // Bytes from the device go out as they come, not gathered for a
        // few character times first (a server's packing delay, its own cost).
        config += "  options:\n    chardelay: false\n";
    }
    config += "connection: &probe\n  accepter: tcp,127.0.0.1," + std::to_string(m_probePort) +
              "\n  connector: serialdev," + m_dir.path() + "/no-device,9600n81,local\n";
    const std::string configPath = m_dir.Write("ser2net.yaml", config);
    const std::string logPath = m_dir.path() + "/ser2net.log";
    const std::string pidPath = m_dir.path() + "/ser2net.pid";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Foreground (-n), no UUCP lock files (-u), our own config and pid file.
    const char* argv[] = {binary, "-n", "-u", "-c", configPath.c_str(), "-P", pidPath.c_str(), nullptr};
    // The server starts with no signal blocked and the stop signals at their
    // defaults, whatever the test program holds back for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, binary, &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Fail("cannot start ser2net");
    m_pid = pid;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts(m_probePort)) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return Fail("ser2net ended at start: " + FileText(logPath));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            return Fail("ser2net does not accept: " + FileText(logPath));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void Ser2net::Stop() {
    StopChild(m_pid);
    m_pid = -1;
}

}  // namespace varnex::test
