// A serial device server of our own for a test: ser2net in the foreground
// with a config written here, serving serial devices (the simulators'
// pseudo-terminals) on free loopback ports, one accepter per device, raw TCP
// or telnet with the COM-PORT option. Start waits until the server accepts;
// Stop ends it by its process id. A restart keeps the ports.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace varnex::test {

// Not thread-safe: the test's own thread.
class Ser2net {
public:
    enum Kind { kRaw, kRfc2217 };

    Ser2net() = default;
    ~Ser2net() { Stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // An accepter serving `device` with the serial settings `settings`
    // ("9600n81"); its index. Add them before the first Start.
    int Serve(const std::string& device, Kind kind, const std::string& settings = "9600n81");
    // Writes the config (first time: picks the ports), starts ser2net and
    // waits until it accepts. False, with Error(), when it does not.
    bool Start();
    // Ends the server (SIGTERM to its pid, then waits for it).
    void Stop();
    bool Running() const { return m_pid > 0; }

    int Port(int accepter) const { return m_accepters[static_cast<size_t>(accepter)].port; }
    // "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
    std::string Url(int accepter) const;
    const std::string& Error() const { return m_error; }

    // A loopback TCP port nobody listens on at the moment of asking.
    static int FreePort();

private:
    struct Accepter {
        std::string device;
        Kind kind;
        std::string settings;
        int port = 0;
    };
    bool Fail(const std::string& why);

    TempDir m_dir;
    std::vector<Accepter> m_accepters;
    int m_probePort = 0;
    pid_t m_pid = -1;
    std::string m_error;
};

}  // namespace varnex::test
