// A TCP client of the test's (or benchmark's) own on loopback: a socket
// connected to 127.0.0.1:port, and a line client over it (one line out, the
// answer lines in) for the line protocols the collector serves.
#pragma once
#include <string>

namespace varnex::test {

struct ConnectOptions {
    bool noDelay = false;     // each write sent at once
    int receiveBuffer = 0;    // the socket's receive buffer, set before the handshake; 0: the system's
    bool nonBlocking = false; // the handshake left to finish: a connect still in progress is no failure
};

// A socket connected to 127.0.0.1:port (close-on-exec), else -1 with errno
// saying why.
int ConnectLoopback(int port, const ConnectOptions& options = {});

// Made, used and destroyed by one thread at a time. Every read gives up
// after a safety limit (a minute), so that a server that never answers fails
// a test rather than hanging it.
class LineClient {
public:
    explicit LineClient(int port, const ConnectOptions& options = {});
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Every byte out; false when the connection refused them.
    bool Send(const std::string& bytes);
    // The next line without its "\n"; "" and *closed when the server closed.
    std::string ReadLine(bool* closed = nullptr);
    // One line sent, one line back; "" when the connection failed.
    std::string Ask(const std::string& line) { return Send(line + "\n") ? ReadLine() : ""; }
    // True when the server closes the connection (within the safety limit).
    bool WaitClosed();

private:
    int m_fd = -1;
    std::string m_buffer;
};

}  // namespace varnex::test
