// Runs the answer collection (end byte, exact length, quiet gap, the echo of
// the request skipped at the front) over arbitrary line bytes arriving in
// pieces, and compares the answer with what the rules say it must be. The
// buffer is a block of exactly the length asked for, so that a write past it
// is caught.
//
// Input: byte 0 the rule (low two bits: end byte, exact length, quiet gap),
// byte 1 the end byte or the length, byte 2 the buffer length, byte 3 the
// piece size, byte 4 the echo length; then the echo, then the line's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "comm/AnswerReader.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The line's bytes in pieces, 1 ms apart: always well within the window and
// the quiet gap.
class Pieces : public varnex::AnswerInput {
public:
    Pieces(const std::string& bytes, size_t pieceSize) {
        for (size_t i = 0; i < bytes.size(); i += pieceSize) m_pieces.push_back(bytes.substr(i, pieceSize));
    }
    uint64_t NowMs() override { return m_now; }
    bool WaitInput(uint32_t timeoutMs) override {
        if (!m_queued.empty()) return true;
        if (!m_pieces.empty() && timeoutMs >= 1) {
            m_now += 1;
            m_queued += m_pieces.front();
            m_pieces.pop_front();
            return true;
        }
        m_now += timeoutMs;
        return false;
    }
    int ReadQueued(char* buffer, int length) override {
        int n = static_cast<int>(m_queued.size());
        if (n > length) n = length;
        std::memcpy(buffer, m_queued.data(), static_cast<size_t>(n));
        m_queued.erase(0, static_cast<size_t>(n));
        return n;
    }

private:
    uint64_t m_now = 0;
    std::deque<std::string> m_pieces;
    std::string m_queued;
};

// What the answer must be: the echo skipped when the line starts with all of
// it (and nothing yet when the line is only a beginning of it), then cut at
// the rule's end and at the buffer's length.
std::string Expected(const std::string& line, const std::string& echo, const varnex::AnswerRule& rule,
                     int length) {
    std::string rest = line;
    if (!echo.empty()) {
        if (line.compare(0, echo.size(), echo) == 0 && line.size() >= echo.size())
            rest = line.substr(echo.size());
        else if (line.size() < echo.size() && echo.compare(0, line.size(), line) == 0)
            rest.clear();
    }
    size_t cap = static_cast<size_t>(length);
    if (rule.kind == varnex::AnswerRule::kEndByte) {
        size_t end = rest.find(static_cast<char>(rule.value));
        if (end != std::string::npos && end + 1 < cap) cap = end + 1;
    } else if (rule.kind == varnex::AnswerRule::kExactLength && rule.value > 0) {
        if (static_cast<size_t>(rule.value) < cap) cap = static_cast<size_t>(rule.value);
    }
    return rest.substr(0, cap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > 4096) return 0;
    varnex::AnswerRule rule;
    switch (data[0] & 3) {
        case 0: rule = varnex::AnswerRule::EndByte(data[1]); break;
        case 1: rule = varnex::AnswerRule::ExactLength(data[1]); break;
        default: rule = varnex::AnswerRule::QuietGap(); break;
    }
    const int length = data[2] + 1;
    const size_t pieceSize = static_cast<size_t>(data[3] % 16) + 1;
    size_t echoLength = data[4];
    const char* rest = reinterpret_cast<const char*>(data + 5);
    size_t restSize = size - 5;
    if (echoLength > restSize) echoLength = restSize;
    // The echo in a block of its own size, as the request the driver wrote.
    std::vector<char> echo(rest, rest + echoLength);
    const std::string line(rest + echoLength, restSize - echoLength);
    if (!echo.empty()) rule = rule.SkippingEcho(echo.data(), static_cast<int>(echo.size()));

    std::vector<char> buffer(static_cast<size_t>(length), '\x5A');
    std::memset(buffer.data(), 0, buffer.size());
    Pieces input(line, pieceSize);
    uint64_t heard = 0;
    int n = varnex::CollectAnswer(input, buffer.data(), length, rule, varnex::AnswerTiming{0, 3000, 100}, &heard);
    Check(n >= 0 && n <= length);
    const std::string want = Expected(line, std::string(echo.begin(), echo.end()), rule, length);
    Check(static_cast<size_t>(n) == want.size());
    Check(std::memcmp(buffer.data(), want.data(), want.size()) == 0);
    for (int i = n; i < length; ++i) Check(buffer[static_cast<size_t>(i)] == '\0');
    return 0;
}
