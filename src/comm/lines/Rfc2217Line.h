// A serial port behind a device server that speaks telnet with the COM-PORT
// option (RFC 2217). Opening negotiates the option and sets the server's
// serial side to the port's settings, checking each reply: a server that
// refuses one fails the open with its reason. Data bytes 0xFF are doubled
// on the way out; the server's commands are taken out of the stream before
// the answer reader sees its bytes. A purge asks the server to drop what it
// received from the device.
#pragma once
#include <cstdint>
#include <string>

#include "codec/ComPortOption.h"
#include "codec/Telnet.h"
#include "comm/lines/TcpLine.h"

namespace varnex {

// One thread at a time, as every Line.
class Rfc2217Line : public TcpLine {
public:
    explicit Rfc2217Line(const LineUrl& url);

protected:
    bool Settle(const LineSettings& settings, uint64_t deadlineMs, std::string* why) override;
    void Take(const char* bytes, int length) override;
    int Send(const void* data, int length) override;
    void PurgeServer() override;
    void Reset() override;

private:
    // Waits until `done` holds or the deadline passes; false on timeout or a
    // connection that closed (then *why says so, with what the server said).
    template <class Done>
    bool Await(Done done, uint64_t deadlineMs, const std::string& waitingFor, std::string* why);
    void SendControl(const std::string& bytes);

    telnet::Decoder m_decoder;
    telnet::Negotiation m_options;
    // The server's last reply to each command, and which have come.
    uint32_t m_replies[16] = {};
    uint32_t m_replied = 0;  // bit per command
    std::string m_data;      // scratch for decoded data
};

}  // namespace varnex
