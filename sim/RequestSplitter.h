// Cuts the byte stream a server receives into whole requests, by the framing
// rule of the device model.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace varnex::sim {

struct RequestFraming {
    int startByte = -1;          // bytes before it are dropped; -1: requests have no start byte
    bool startRestarts = false;  // a start byte inside a request begins a new one (text frames)
    int endByte = -1;            // a request ends with it (kept); -1: none
    size_t fixedLength = 0;      // > 0: a request is this many bytes (start byte included)
    size_t maxLength = 1024;     // a longer unfinished request is dropped as noise
    // Fixed-length requests end in the low 8 bits of the sum of their other
    // bytes: a window of bytes that does not is no request, and the line is
    // read again from its next byte (so a stray byte does not shift every
    // later request).
    bool sumChecked = false;
};

// Not thread-safe: one thread at a time, the one that reads the line (a
// server's serving thread).
class RequestSplitter {
public:
    explicit RequestSplitter(const RequestFraming& framing) : m_framing(framing) {}

    // Takes the next bytes from the line; returns the requests they complete.
    std::vector<std::string> Feed(const char* data, size_t count);
    // Bytes of an unfinished request held so far.
    const std::string& Pending() const { return m_pending; }

private:
    void Take(char c, std::vector<std::string>* done);

    RequestFraming m_framing;
    std::string m_pending;
    bool m_inRequest = false;
};

}  // namespace varnex::sim
