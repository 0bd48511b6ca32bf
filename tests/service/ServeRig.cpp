#include "service/ServeRig.h"

#include "support/ChildProcess.h"
#include "support/LineClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace varnex::test {

int FreePort() { return FreeLoopbackPort(); }

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep. The steady clock keeps the limit right if the system time is
// changed.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool WaitForPort(int port, int timeoutMs) {
    return WaitUntil(
        [port] {
            const int fd = ConnectLoopback(port);
            if (fd >= 0) close(fd);
            return fd >= 0;
        },
        timeoutMs);
}

Process::~Process() {
    // Running() first reaps a child that has already ended. Waiting after the kill keeps the child
    // from staying behind as a zombie.
    if (m_pid > 0 && Running()) {
        kill(m_pid, SIGKILL);
        Wait(5000);
    }
}

bool Process::Start(const std::vector<std::string>& args, const std::string& logPath,
                    const std::map<std::string, std::string>& env) {
    m_log = logPath;
    m_status = -1;
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Inherited variables that the caller overrides are left out, so no name appears twice in
        // the child's environment.
        if (env.count(name) == 0) envText.push_back(entry);
    }
    for (const auto& e : env) envText.push_back(e.first + "=" + e.second);
    std::vector<char*> argv, envp;
    std::vector<std::string> argsCopy = args;
    // The pointers refer into argsCopy and envText. Both must be complete before this point and
    // stay unchanged until the spawn, since growth could move the strings. Each list ends with a
    // null pointer.
    for (auto& a : argsCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Appending keeps the output of an earlier start with the same log. Standard error is copied
    // from descriptor 1 afterwards; in the reverse order it would go to the parent's old output.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) m_pid = -1;
    return rc == 0;
}

bool Process::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
        // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives
        // 137.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Once reaped, the process id may be given to another process, so it must be forgotten
        // before anyone signals it again.
        m_pid = -1;
        return false;
    }
    return true;
}

void Process::Signal(int signal) {
    if (m_pid > 0) kill(m_pid, signal);
}

// Gives -1 on timeout. After the child has ended, further calls return the stored status at once.
int Process::Wait(int timeoutMs) {
    if (!WaitUntil([this] { return !Running(); }, timeoutMs)) return -1;
    return m_status;
}

// The child gets a chance to shut down by itself before it is killed. Each stage has the full
// timeout, so the call can take about twice as long.
void Process::Stop(int timeoutMs) {
    if (!Running()) return;
    Signal(SIGTERM);
    if (Wait(timeoutMs) < 0) {
        Signal(SIGKILL);
        Wait(timeoutMs);
    }
}

std::string Process::Log() const {
    std::ifstream in(m_log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Broker::Broker(const std::string& folder) : m_folder(folder), m_port(FreePort()) {
    std::ofstream(folder + "/mosquitto.conf") << "listener " << m_port << " 127.0.0.1\n"
                                              << "allow_anonymous true\npersistence false\n";
}

bool Broker::Start() {
    if (!m_process.Start({"mosquitto", "-c", m_folder + "/mosquitto.conf"}, m_folder + "/mosquitto.log")) return false;
    return WaitForPort(m_port, 20000);
}

void Broker::Stop() { m_process.Stop(); }

Subscriber::Subscriber(const std::string& folder, int brokerPort, const std::string& filter) {
    static int count = 0;
    m_path = folder + "/sub" + std::to_string(++count) + ".txt";
    std::ofstream(m_path).close();
    // Line-buffered, with the client's own log (-d): its SUBACK line says the
    // subscription stands, so that a message published after the constructor
    // returns is one this subscriber gets. The log lines hold no tab: they are
    // no messages to Messages().
    m_ok = m_process.Start({"stdbuf", "-oL", "mosquitto_sub", "-d", "-h", "127.0.0.1", "-p", std::to_string(brokerPort),
                            "-t", filter, "-F", "%r\t%t\t%p"},
                           m_path);
    if (!m_ok) return;
    m_ok = WaitUntil(
        [&] {
            std::ifstream in(m_path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().find("received SUBACK") != std::string::npos || !m_process.Running();
        },
        20000);
    m_ok = m_ok && m_process.Running();
}

std::vector<MqttMessage> Subscriber::Messages() {
    std::ifstream in(m_path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(m_read));
    std::stringstream more;
    more << in.rdbuf();
    const std::string text = more.str();
    m_read += text.size();
    // A read may end in the middle of a line. Of "1\ta/b\t5\n0\ta" the first line becomes a
    // message, and "0\ta" waits here for its rest.
    m_partial += text;
    size_t end;
    while ((end = m_partial.find('\n')) != std::string::npos) {
        const std::string line = m_partial.substr(0, end);
        m_partial.erase(0, end + 1);
        const size_t a = line.find('\t');
        const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        // Only the first two tabs separate fields, so a payload may contain tabs. Lines with
        // fewer, such as an error text from the program, are skipped.
        if (b == std::string::npos) continue;
        // The time is when the line was parsed, not when the message arrived, so it is only as
        // exact as the polling.
        m_messages.push_back({line.substr(0, a) == "1", line.substr(a + 1, b - a - 1), line.substr(b + 1),
                              std::chrono::steady_clock::now()});
    }
    return m_messages;
}

// The condition sees all messages since the subscription began, so one that came before this call
// can satisfy it.
bool Subscriber::WaitFor(const std::function<bool(const std::vector<MqttMessage>&)>& ready, int timeoutMs) {
    return WaitUntil([&] { return ready(Messages()); }, timeoutMs);
}

std::map<std::string, std::string> Subscriber::Latest() {
    std::map<std::string, std::string> latest;
    for (const MqttMessage& m : Messages()) latest[m.topic] = m.payload;
    return latest;
}

Relay::Relay(int target) : m_target(target), m_port(FreePort()) {}

Relay::~Relay() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    Cut();
}

bool Relay::Listen() {
    // Close-on-exec: a child started later (the collector, a subscriber)
    // must not hold the relay's sockets open.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        std::perror("relay: listen");
        close(fd);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = fd;
    return true;
}

bool Relay::Start() {
    if (!Listen()) return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void Relay::Cut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listener >= 0) close(m_listener);
    m_listener = -1;
    for (const auto& p : m_pairs) {
        close(p.first);
        close(p.second);
    }
    m_pairs.clear();
    ++m_generation;
}

bool Relay::Restore() { return Listen(); }

void Relay::Run() {
    while (!m_stop) {
        std::vector<pollfd> fds;
        unsigned generation;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            generation = m_generation;
            if (m_listener >= 0) fds.push_back({m_listener, POLLIN, 0});
            for (const auto& p : m_pairs) {
                fds.push_back({p.first, POLLIN, 0});
                fds.push_back({p.second, POLLIN, 0});
            }
        }
        poll(fds.data(), fds.size(), 20);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (generation != m_generation) continue;  // cut meanwhile: these descriptors are gone
        for (const pollfd& f : fds) {
            if (f.revents == 0) continue;
            if (f.fd == m_listener) {
                const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                const int server = ConnectLoopback(m_target);
                if (server < 0) {
                    close(client);
                    continue;
                }
                m_pairs.push_back({client, server});
                continue;
            }
            // Bytes one way; a side that closed (or a pair Cut closed meanwhile) ends the pair.
            for (size_t i = 0; i < m_pairs.size(); ++i) {
                const auto pair = m_pairs[i];
                if (f.fd != pair.first && f.fd != pair.second) continue;
                char buffer[16384];
                const ssize_t n = recv(f.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                const int to = f.fd == pair.first ? pair.second : pair.first;
                if (n > 0 && write(to, buffer, static_cast<size_t>(n)) == n) break;
                close(pair.first);
                close(pair.second);
                m_pairs.erase(m_pairs.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
}

// Single quotes let a JSON payload's double quotes pass through the shell unchanged. With QoS 1
// the program waits for the broker's acknowledgement before it exits.
bool PublishMessage(int brokerPort, const std::string& topic, const std::string& payload, bool retain) {
    std::string command = "mosquitto_pub -h 127.0.0.1 -p " + std::to_string(brokerPort) + " -q 1 -t '" + topic +
                          "' -m '" + payload + "'" + (retain ? " -r" : "");
    return std::system(command.c_str()) == 0;
}

int HttpGet(int port, const std::string& path, std::string* body) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    auto result = client.Get(path.c_str());
    // Without a response the result is 0, which no HTTP status uses, and body is left as it was.
    if (!result) return 0;
    *body = result->body;
    return result->status;
}

PrometheusServer::PrometheusServer(const std::string& folder, int targetPort)
    : m_folder(folder), m_targetPort(targetPort), m_port(FreePort()) {}

bool PrometheusServer::Start() {
    const std::string config = m_folder + "/prometheus.yml";
    std::ofstream(config) << "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: varnex\n"
                             "    static_configs:\n      - targets: ['127.0.0.1:"
                          << m_targetPort << "']\n";
    if (!m_process.Start({"prometheus", "--config.file=" + config, "--storage.tsdb.path=" + m_folder + "/tsdb",
                          "--web.listen-address=127.0.0.1:" + std::to_string(m_port)},
                         m_folder + "/prometheus.log"))
        return false;
    std::string body;
    return WaitUntil([&] { return HttpGet(m_port, "/-/ready", &body) == 200; }, 60000);
}

void PrometheusServer::Stop() { m_process.Stop(); }

int PrometheusServer::Query(const std::string& promql, std::string* body) {
    std::string encoded;
    for (unsigned char c : promql) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return HttpGet(m_port, "/api/v1/query?query=" + encoded, body);
}

SlowHttpClients::~SlowHttpClients() {
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    for (const Client& c : m_clients) close(c.fd);
}

bool SlowHttpClients::Open(int port, int count) {
    static const char* const kFirst[] = {
        "G",
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n",
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n",
    };
    std::lock_guard<std::mutex> hold(m_mutex);
    for (int i = 0; i < count; ++i) {
        Client c;
        c.kind = static_cast<Kind>(m_clients.size() % 3);
        c.fd = ConnectLoopback(port);
        if (c.fd < 0) return false;
        const char* first = kFirst[c.kind];
        if (send(c.fd, first, std::strlen(first), MSG_NOSIGNAL) < 0) c.closed = true;
        m_clients.push_back(c);
    }
    if (!m_thread.joinable()) m_thread = std::thread([this] { Trickle(); });
    return true;
}

void SlowHttpClients::Trickle() {
    // What a head trickles after its first byte: a header line that never ends.
    static const std::string kHead = "ET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    size_t sent = 0;
    std::unique_lock<std::mutex> hold(m_mutex);
    while (!m_wake.wait_for(hold, std::chrono::seconds(1), [this] { return m_stop; })) {
        const char byte = sent < kHead.size() ? kHead[sent] : 'x';
        ++sent;
        for (Client& c : m_clients) {
            if (c.closed || c.kind == kPartThenNothing) continue;
            const char next = c.kind == kHeadByteBySecond ? byte : 'x';
            if (send(c.fd, &next, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) c.closed = true;
        }
    }
}

int SlowHttpClients::StillOpen() {
    std::lock_guard<std::mutex> hold(m_mutex);
    int open = 0;
    for (Client& c : m_clients) {
        // Whatever the server sent before it closed (an error answer) is read away.
        char buffer[4096];
        while (!c.closed) {
            const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) c.closed = true;
            break;
        }
        open += c.closed ? 0 : 1;
    }
    return open;
}

int RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    output->clear();
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    // The output is read to its end first, so the child cannot block on a full pipe while pclose
    // waits for it. An end by signal gives -1, like a failed popen.
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace varnex::test
