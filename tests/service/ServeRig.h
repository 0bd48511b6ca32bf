// What the collector's end-to-end tests start for themselves: processes by
// pid (the collector, a mosquitto broker, a prometheus server), free
// loopback ports, and a mosquitto_sub subscriber whose messages a test waits
// on. Every wait is bounded and ends as soon as what it waits for happened.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnex::test {

// A loopback TCP port nothing listens on right now.
int FreePort();
// True once something accepts connections on 127.0.0.1:port (within timeoutMs).
bool WaitForPort(int port, int timeoutMs);
// Waits until `ready` holds, checking often; false when timeoutMs passed first.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs);

// A child process, its output in a file; killed (SIGKILL) if still running when it goes.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // `env`: variables added to this process's environment.
    bool Start(const std::vector<std::string>& args, const std::string& logPath,
               const std::map<std::string, std::string>& env = {});
    pid_t Pid() const { return m_pid; }
    bool Running();
    // Sends the signal; 
    void Signal(int signal);
    // Waits for the exit; the exit code, 128+N for a signal, -1 on time-out.
    int Wait(int timeoutMs);
    // SIGTERM, then SIGKILL if it has not gone within timeoutMs.
    void Stop(int timeoutMs = 5000);
    std::string Log() const;

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_log;
};

// A mosquitto broker on a free loopback port, configured by the test.
class Broker {
public:
    explicit Broker(const std::string& folder);
    bool Start();  // on the same port every time
    void Stop();
    int Port() const { return m_port; }

private:
    std::string m_folder;
    int m_port;
    Process m_process;
};

struct MqttMessage {
    bool retained = false;
    std::string topic;
    std::string payload;
    std::chrono::steady_clock::time_point at;
};

// mosquitto_sub on a topic filter, every message kept with its arrival time;
// once made (and Ok), its subscription stands at the broker.
class Subscriber {
public:
    Subscriber(const std::string& folder, int brokerPort, const std::string& filter);
    bool Ok() const { return m_ok; }
    // Messages so far.
    std::vector<MqttMessage> Messages();
    // Waits until `ready` holds over the messages so far.
    bool WaitFor(const std::function<bool(const std::vector<MqttMessage>&)>& ready, int timeoutMs);
    // The last payload of each topic so far.
    std::map<std::string, std::string> Latest();

private:
    std::string m_path;
    Process m_process;
    size_t m_read = 0;
    std::string m_partial;
    std::vector<MqttMessage> m_messages;
    bool m_ok = false;
};

// A TCP relay on a free loopback port to 127.0.0.1:target, which a test can
// cut (every relayed connection closed, new ones refused) and restore, so that
// a client loses its server while others keep theirs.
class Relay {
public:
    explicit Relay(int target);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    bool Start();
    int Port() const { return m_port; }
    void Cut();
    bool Restore();

private:
    bool Listen();
    void Run();

    int m_target;
    int m_port;
    int m_listener = -1;
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_pairs;  // client side, server side
    unsigned m_generation = 0;                 // counts cuts
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// mosquitto_pub of one message; true when it went out.
bool PublishMessage(int brokerPort, const std::string& topic, const std::string& payload, bool retain = false);

// GET http://127.0.0.1:port/path; the status (0 when no answer) and the body.
int HttpGet(int port, const std::string& path, std::string* body);

// A prometheus server on a free loopback port, its store in `folder`,
// scraping one target (127.0.0.1:targetPort) every second.
class PrometheusServer {
public:
    PrometheusServer(const std::string& folder, int targetPort);
    // Started and ready to answer queries.
    bool Start();
    void Stop();
    int Port() const { return m_port; }
    // An instant query (the expression as written; it is encoded here): the
    // HTTP status, and the answer's JSON text in `body`.
    int Query(const std::string& promql, std::string* body);
    std::string Log() const { return m_process.Log(); }

private:
    std::string m_folder;
    int m_targetPort;
    int m_port;
    Process m_process;
};

// HTTP clients that are slow on purpose, each on its own connection to
// 127.0.0.1:port: one that sends its request head a byte a second, one that
// sends part of a head and then nothing, one that sends a whole head and
// then its body a byte a second. A thread of their own sends the next byte
// of each trickling client every second until they go.
class SlowHttpClients {
public:
    enum Kind { kHeadByteBySecond, kPartThenNothing, kBodyByteBySecond };
    ~SlowHttpClients();
    // Connects `count` clients, taking the kinds in turn; false when a connection failed.
    bool Open(int port, int count);
    // How many of the connections the server has not closed.
    int StillOpen();

private:
    void Trickle();
    struct Client {
        int fd = -1;
        Kind kind = kHeadByteBySecond;
        bool closed = false;
    };
    std::mutex m_mutex;
    std::vector<Client> m_clients;
    bool m_stop = false;
    std::condition_variable m_wake;
    std::thread m_thread;
};

// Runs a command line through the shell; its exit code, standard output and error in `output`.
int RunCommand(const std::string& command, std::string* output);

}  // namespace varnex::test
