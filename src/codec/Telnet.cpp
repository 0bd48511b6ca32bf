/*
 * Splits an incoming telnet stream into data and events, builds the outgoing sequences, and works
 * out the replies to option verbs. Decoder::Feed is a state machine advanced one byte at a time.
 * Verb events are meant for Negotiation::Handle, which answers through AppendVerb. Negotiation
 * keeps one record per option code, and the pending flags set by Begin let Handle tell an answer
 * to our request from a request the peer started.
 */
#include "codec/Telnet.h"

namespace varnex::telnet {

void Decoder::EndSubnegotiation(std::vector<Event>* events) {
    events->push_back(m_sub);
    // Clears the payload and the truncated mark, so neither carries over into the next
    // subnegotiation.
    m_sub = Event{};
}

void Decoder::Feed(const char* bytes, size_t length, std::string* data, std::vector<Event>* events) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        switch (m_state) {
            case kData:
                if (b == kIac)
                    m_state = kCommand;
                else
                    data->push_back(static_cast<char>(b));
                break;
            case kCommand:
                // The default is a return to data after this byte; only a verb or SB overrides it
                // below, because more bytes must follow those.
                m_state = kData;
                if (b == kIac) {
                    data->push_back(static_cast<char>(b));
                } else if (b >= kWill && b <= kDont) {
                    m_verb = b;
                    m_state = kVerb;
                } else if (b == kSb) {
                    m_state = kSubOption;
                } else if (b != kSe) {  // a stray SE ends nothing: dropped
                    Event e;
                    e.kind = Event::kCommand;
                    e.code = b;
                    events->push_back(e);
                }
                break;
            case kVerb: {
                Event e;
                e.kind = m_verb == kWill ? Event::kWill
                         : m_verb == kWont ? Event::kWont
                         : m_verb == kDo   ? Event::kDo
                                           : Event::kDont;
                e.code = b;
                events->push_back(e);
                m_state = kData;
                break;
            }
            case kSubOption:
                m_sub = Event{};
                m_sub.kind = Event::kSubnegotiation;
                m_sub.code = b;
                m_state = kSubData;
                break;
            case kSubData:
                if (b == kIac) {
                    m_state = kSubIac;
                } else if (m_sub.payload.size() < kPayloadLimit) {
                    m_sub.payload.push_back(static_cast<char>(b));
                } else {
                    // Excess bytes are dropped but the state stays, so the closing IAC SE is still
                    // found and the tail does not spill into the data.
                    m_sub.truncated = true;
                }
                break;
            case kSubIac:
                if (b == kIac) {
                    // The limit counts undoubled bytes: an IAC pair takes one place.
                    if (m_sub.payload.size() < kPayloadLimit)
                        m_sub.payload.push_back(static_cast<char>(b));
                    else
                        m_sub.truncated = true;
                    m_state = kSubData;
                } else if (b == kSe) {
                    EndSubnegotiation(events);
                    m_state = kData;
                } else {
                    // A command inside a subnegotiation ends it; the command
                    // is then taken as one of its own.
                    EndSubnegotiation(events);
                    m_state = kCommand;
                    // Reads the same byte again as a command, its IAC being already consumed. IAC
                    // SB 44 1 IAC WILL 0 thus gives the subnegotiation, then a WILL event for
                    // option 0. At i = 0 the unsigned index wraps and the loop's ++i brings it
                    // back to 0.
                    --i;
                }
                break;
        }
    }
}

void AppendData(const char* data, size_t length, std::string* out) {
    out->reserve(out->size() + length);
    for (size_t i = 0; i < length; ++i) {
        out->push_back(data[i]);
        if (static_cast<uint8_t>(data[i]) == kIac) out->push_back(data[i]);
    }
}

void AppendVerb(uint8_t verb, uint8_t option, std::string* out) {
    out->push_back(static_cast<char>(kIac));
    out->push_back(static_cast<char>(verb));
    out->push_back(static_cast<char>(option));
}

void AppendSubnegotiation(uint8_t option, const std::string& payload, std::string* out) {
    out->push_back(static_cast<char>(kIac));
    out->push_back(static_cast<char>(kSb));
    out->push_back(static_cast<char>(option));
    // Only the payload is doubled; the IAC bytes that open and close the frame must stay single to
    // be read as commands.
    AppendData(payload.data(), payload.size(), out);
    out->push_back(static_cast<char>(kIac));
    out->push_back(static_cast<char>(kSe));
}

Negotiation::Negotiation(std::initializer_list<uint8_t> ours, std::initializer_list<uint8_t> theirs) {
    for (uint8_t option : ours) m_options[option].offerOurs = true;
    for (uint8_t option : theirs) m_options[option].askTheirs = true;
}

void Negotiation::Begin(std::string* out) {
    for (int i = 0; i < 256; ++i) {
        Option& o = m_options[i];
        // An option already on or awaiting an answer is skipped, so a repeated Begin does not send
        // its request twice. One the peer has refused is neither, and is offered again.
        if (o.offerOurs && !o.ours && !o.oursPending) {
            AppendVerb(kWill, static_cast<uint8_t>(i), out);
            o.oursPending = true;
        }
        if (o.askTheirs && !o.theirs && !o.theirsPending) {
            AppendVerb(kDo, static_cast<uint8_t>(i), out);
            o.theirsPending = true;
        }
    }
}

void Negotiation::Handle(const Event& event, std::string* out) {
    // The code is eight bits wide and the table has 256 entries, so the index is in range for
    // every event.
    Option& o = m_options[event.code];
    switch (event.kind) {
        case Event::kWill:
            if (!o.askTheirs) {
                AppendVerb(kDont, event.code, out);
            } else if (!o.theirs) {
                o.theirs = true;
                // With our DO pending, this WILL is the answer to it, and replying again could set
                // off a loop. Without one, the peer started the exchange and needs a DO.
                if (!o.theirsPending) AppendVerb(kDo, event.code, out);
            }
            // Cleared only after the test above has used it.
            o.theirsPending = false;
            break;
        case Event::kWont:
            // A WONT for an option that is off and not requested changes nothing and gets no
            // reply.
            if (o.theirs || o.theirsPending) {
                if (!o.theirsPending) AppendVerb(kDont, event.code, out);
                o.theirs = false;
            }
            o.theirsPending = false;
            break;
        case Event::kDo:
            if (!o.offerOurs) {
                AppendVerb(kWont, event.code, out);
            } else if (!o.ours) {
                o.ours = true;
                o.oursRefused = false;
                if (!o.oursPending) AppendVerb(kWill, event.code, out);
            }
            o.oursPending = false;
            break;
        case Event::kDont:
            if (o.ours || o.oursPending) {
                if (!o.oursPending) AppendVerb(kWont, event.code, out);
                o.ours = false;
                // Set both when an offer is turned down and when an option that was on is switched
                // off; a later DO that turns the option on clears it.
                o.oursRefused = true;
            }
            o.oursPending = false;
            break;
        default:
            break;
    }
}

}  // namespace varnex::telnet
