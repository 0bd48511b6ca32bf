// Runs the telnet codec over arbitrary streams cut into arbitrary reads:
// the data and events must not depend on where the reads are cut, data
// encoded for the stream must come back unchanged, no subnegotiation grows
// past its limit, and negotiating on whatever arrives answers each verb
// with at most one verb of three bytes.
//
// Input: byte 0 the read size (1 to 256), then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/ComPortOption.h"
#include "codec/Telnet.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool SameEvents(const std::vector<varnex::telnet::Event>& a, const std::vector<varnex::telnet::Event>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].code != b[i].code || a[i].payload != b[i].payload ||
            a[i].truncated != b[i].truncated)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    using namespace varnex;
    if (size < 1) return 0;
    const size_t piece = static_cast<size_t>(bytes[0]) + 1;
    const std::string stream(reinterpret_cast<const char*>(bytes) + 1, size - 1);

    telnet::Decoder whole, cut;
    std::string wholeData, cutData;
    std::vector<telnet::Event> wholeEvents, cutEvents;
    whole.Feed(stream.data(), stream.size(), &wholeData, &wholeEvents);
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = stream.size() - at < piece ? stream.size() - at : piece;
        cut.Feed(stream.data() + at, n, &cutData, &cutEvents);
    }
    Check(wholeData == cutData);
    Check(SameEvents(wholeEvents, cutEvents));
    Check(wholeData.size() <= stream.size());

    telnet::Negotiation options({telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort},
                                {telnet::kBinary, telnet::kSuppressGoAhead});
    std::string opening;
    options.Begin(&opening);
    for (const telnet::Event& e : wholeEvents) {
        Check(e.payload.size() <= telnet::Decoder::kPayloadLimit);
        std::string replies;
        options.Handle(e, &replies);
        Check(replies.empty() || (replies.size() == 3 && static_cast<uint8_t>(replies[0]) == telnet::kIac));
        comport::Reply reply;
        if (e.kind == telnet::Event::kSubnegotiation && comport::ParseReply(e.payload, &reply))
            Check(reply.command <= comport::kPurgeData);
    }

    // The stream's bytes taken as data: encoded and decoded in reads, unchanged.
    std::string encoded;
    telnet::AppendData(stream.data(), stream.size(), &encoded);
    telnet::Decoder back;
    std::string data;
    std::vector<telnet::Event> events;
    for (size_t at = 0; at < encoded.size(); at += piece) {
        const size_t n = encoded.size() - at < piece ? encoded.size() - at : piece;
        back.Feed(encoded.data() + at, n, &data, &events);
    }
    Check(data == stream);
    Check(events.empty());
    return 0;
}
