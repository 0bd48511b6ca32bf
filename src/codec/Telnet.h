// The telnet layer of a network line (RFC 854, 855): a stream of data bytes
// with commands and option negotiations between them, 0xFF (IAC) doubled in
// the data. A pure unit: bytes in, bytes and events out, no I/O; the decoder
// keeps its state between calls, so a command or a subnegotiation split over
// reads is taken whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace varnex::telnet {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;  // RFC 2217

struct Event {
    enum Kind { kWill, kWont, kDo, kDont, kSubnegotiation, kCommand };
    Kind kind = kCommand;
    uint8_t code = 0;      // the option, or the command byte of kCommand
    std::string payload;   // kSubnegotiation: the bytes after the option, undoubled
    bool truncated = false;  // the payload was longer than kPayloadLimit and was cut
};

// Not thread-safe: one thread at a time, that of the line that holds it.
class Decoder {
public:
    // Subnegotiations longer than this are cut (and marked): no option this
    // line speaks needs more.
    static constexpr size_t kPayloadLimit = 64;

    // Takes `length` bytes of the stream: the data bytes among them are
    // appended to *data, the commands to *events, in order.
    void Feed(const char* bytes, size_t length, std::string* data, std::vector<Event>* events);

private:
    enum State { kData, kCommand, kVerb, kSubOption, kSubData, kSubIac };
    void EndSubnegotiation(std::vector<Event>* events);

    State m_state = kData;
    uint8_t m_verb = 0;
    Event m_sub;
};

// The data bytes as the stream carries them: each 0xFF doubled.
void AppendData(const char* data, size_t length, std::string* out);
// IAC, verb (kWill, kWont, kDo, kDont), option.
void AppendVerb(uint8_t verb, uint8_t option, std::string* out);
// IAC SB option payload IAC SE, 0xFF doubled in the payload.
void AppendSubnegotiation(uint8_t option, const std::string& payload, std::string* out);

// Which options each end has on, negotiated without loops (a request that
// would change nothing is not answered). Options this end does not know are
// refused.
// Not thread-safe: one thread at a time, that of the line that holds it.
class Negotiation {
public:
    // `ours`: options this end offers to do (WILL); `theirs`: options it
    // asks the peer to do (DO).
    Negotiation(std::initializer_list<uint8_t> ours, std::initializer_list<uint8_t> theirs);
    // This end's opening requests.
    void Begin(std::string* out);
    // A verb from the peer; the replies it needs are appended to *out.
    // Other kinds of event are left alone.
    void Handle(const Event& event, std::string* out);

    bool OursOn(uint8_t option) const { return m_options[option].ours; }
    bool TheirsOn(uint8_t option) const { return m_options[option].theirs; }
    // The peer said DONT to an option this end offered.
    bool OursRefused(uint8_t option) const { return m_options[option].oursRefused; }

private:
    struct Option {
        bool offerOurs = false, askTheirs = false;  // acceptable
        bool ours = false, theirs = false;          // on
        bool oursPending = false, theirsPending = false;  // our request not yet answered
        bool oursRefused = false;
    };
    Option m_options[256];
};

}  // namespace varnex::telnet
