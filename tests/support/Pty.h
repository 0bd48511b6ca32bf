// A pseudo-terminal standing in for a device on a serial line: the test holds
// the master side, the code under test opens the slave as a COM port.
#pragma once
#include <cstddef>
#include <string>

namespace varnex::test {

// Not thread-safe: one thread at a time, the test's own (the code under test
// holds the other side).
class Pty {
public:
    Pty();  // on failure ok() is false and fd() is -1
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return m_master >= 0; }
    int fd() const { return m_master; }
    const std::string& slavePath() const { return m_slave; }

    // Makes folder/com<number> a link to the slave, replacing an older link.
    bool LinkAs(const std::string& folder, unsigned number) const;
    // Writes every byte to the line; false when the line refused.
    bool Write(const std::string& bytes);
    // Waits up to timeoutMs until at least `atLeast` bytes came from the
    // other side (or the time is up), then also takes whatever follows
    // within a short settle time.
    std::string ReadAvailable(int timeoutMs, std::size_t atLeast = 1);
    // Gives the line a terminal's cooked settings (echo, line editing, CR/LF
    // translation, XON/XOFF, signal characters), so a test can see that the
    // code under test makes it raw again. The master's settings are the
    // slave's: this reaches the side the code under test holds.
    bool MakeCooked();
    // Hangs the line up, as a device that was unplugged.
    void CloseMaster();

private:
    int m_master = -1;
    std::string m_slave;
};

}  // namespace varnex::test
