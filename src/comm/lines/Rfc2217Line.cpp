#include "comm/lines/Rfc2217Line.h"

#include <vector>

namespace varnex {
namespace {

telnet::Negotiation FreshOptions() {
    // Binary both ways (no CR translation), go-aheads suppressed, and the
    // COM-PORT option on our side. Echo and everything else are refused.
    return telnet::Negotiation({telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort},
                               {telnet::kBinary, telnet::kSuppressGoAhead});
}

// What a server wrote as text before it closed, for the reason of a failed open.
std::string Printable(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else if (c >= 0x20 && c < 0x7F && text.size() < 120) {
            text += c;
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

Rfc2217Line::Rfc2217Line(const LineUrl& url) : TcpLine(url), m_options(FreshOptions()) {}

void Rfc2217Line::Reset() {
    m_decoder = telnet::Decoder{};
    m_options = FreshOptions();
    m_replied = 0;
}

void Rfc2217Line::SendControl(const std::string& bytes) {
    if (!bytes.empty()) m_socket.Write(bytes.data(), static_cast<int>(bytes.size()));
}

void Rfc2217Line::Take(const char* bytes, int length) {
    std::vector<telnet::Event> events;
    m_data.clear();
    m_decoder.Feed(bytes, static_cast<size_t>(length), &m_data, &events);
    m_input += m_data;
    std::string replies;
    for (const telnet::Event& e : events) {
        if (e.kind == telnet::Event::kSubnegotiation) {
            comport::Reply reply;
            if (e.code == telnet::kComPort && !e.truncated && comport::ParseReply(e.payload, &reply) &&
                reply.command < 16) {
                m_replies[reply.command] = reply.value;
                m_replied |= 1u << reply.command;
            }
            continue;  // notifications of line and modem state are not needed
        }
        m_options.Handle(e, &replies);
    }
    SendControl(replies);
}

int Rfc2217Line::Send(const void* data, int length) {
    std::string wire;
    telnet::AppendData(static_cast<const char*>(data), static_cast<size_t>(length), &wire);
    return m_socket.Write(wire.data(), static_cast<int>(wire.size()));
}

void Rfc2217Line::PurgeServer() {
    std::string message;
    telnet::AppendSubnegotiation(telnet::kComPort, comport::Command(comport::kPurgeData, comport::kPurgeReceiveBuffer),
                                 &message);
    SendControl(message);
}

template <class Done>
bool Rfc2217Line::Await(Done done, uint64_t deadlineMs, const std::string& waitingFor, std::string* why) {
    while (!done()) {
        if (PullUntil(deadlineMs)) continue;
        if (m_socket.Broken()) {
            const std::string said = Printable(m_input);
            *why = "the server closed the connection" + (said.empty() ? std::string() : ": \"" + said + "\"");
        } else {
            *why = "the server did not " + waitingFor + " within " + std::to_string(kOpenLimitMs) + " ms";
        }
        return false;
    }
    return true;
}

bool Rfc2217Line::Settle(const LineSettings& settings, uint64_t deadlineMs, std::string* why) {
    comport::WireSettings wire;
    if (!comport::ToWire(settings, &wire, why)) return false;
    std::string opening;
    m_options.Begin(&opening);
    SendControl(opening);
    if (!Await([this] { return m_options.OursOn(telnet::kComPort) || m_options.OursRefused(telnet::kComPort); },
               deadlineMs, "take up the COM-PORT option (RFC 2217)", why))
        return false;
    if (!m_options.OursOn(telnet::kComPort)) {
        *why = "the server refuses the COM-PORT option (RFC 2217): is its port raw TCP?";
        return false;
    }

    struct Setting {
        uint8_t command;
        uint32_t value;
    };
    const Setting wanted[] = {{comport::kSetBaudRate, wire.baudRate},
                              {comport::kSetDataSize, wire.dataSize},
                              {comport::kSetParity, wire.parity},
                              {comport::kSetStopSize, wire.stopSize},
                              {comport::kSetControl, comport::kNoFlowControl}};
    std::string requests;
    uint32_t awaited = 0;
    for (const Setting& s : wanted) {
        telnet::AppendSubnegotiation(telnet::kComPort, comport::Command(s.command, s.value), &requests);
        awaited |= 1u << s.command;
    }
    m_replied = 0;
    SendControl(requests);
    if (!Await([this, awaited] { return (m_replied & awaited) == awaited; }, deadlineMs,
               "confirm the serial settings", why))
        return false;
    for (const Setting& s : wanted) {
        const uint32_t got = m_replies[s.command];
        if (got != s.value) {
            *why = "the server refused " + comport::Describe(s.command, s.value) + " (it has " +
                   comport::Describe(s.command, got) + ")";
            return false;
        }
    }
    // Bytes from the device before the line was set are not part of any answer.
    m_input.clear();
    return true;
}

}  // namespace varnex
