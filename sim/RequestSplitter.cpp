/*
 * Gathers line bytes one at a time into a pending request and returns each request as the framing
 * completes it. Pending bytes outlive a Feed call, so a request may arrive in pieces and one call
 * may complete several.
 */
#include "sim/RequestSplitter.h"

namespace varnex::sim {
namespace {

bool LastByteIsSum(const std::string& bytes) {
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) sum += static_cast<unsigned char>(bytes[i]);
    // For 01 02 03 the sum of the others is 3, so it passes; empty input fails.
    return !bytes.empty() && static_cast<unsigned char>(bytes.back()) == (sum & 0xFFu);
}

}  // namespace

std::vector<std::string> RequestSplitter::Feed(const char* data, size_t count) {
    std::vector<std::string> done;
    for (size_t i = 0; data != nullptr && i < count; ++i) Take(data[i], &done);
    return done;
}

void RequestSplitter::Take(char c, std::vector<std::string>* done) {
    const int byte = static_cast<unsigned char>(c);
    const bool isStart = m_framing.startByte >= 0 && byte == m_framing.startByte;
    if (!m_inRequest) {
        if (m_framing.startByte >= 0 && !isStart) return;  // noise between requests
        m_inRequest = true;
    } else if (isStart && m_framing.startRestarts) {
        m_pending.clear();
    }
    m_pending += c;

    const bool ended = (m_framing.endByte >= 0 && byte == m_framing.endByte) ||
                       (m_framing.fixedLength > 0 && m_pending.size() >= m_framing.fixedLength);
    const bool byLength = m_framing.fixedLength > 0 && m_pending.size() >= m_framing.fixedLength;
    if (ended && byLength && m_framing.sumChecked && !LastByteIsSum(m_pending)) {
        // Dropping one byte, not the whole window, keeps a real request that began inside it. With
        // no start byte left, find gives npos and the erase empties the buffer.
        m_pending.erase(0, 1);
        if (m_framing.startByte >= 0) {
            const size_t start = m_pending.find(static_cast<char>(m_framing.startByte));
            m_pending.erase(0, start);
        }
        m_inRequest = !m_pending.empty();
        return;
    }
    if (ended) {
        done->push_back(m_pending);
    } else if (m_pending.size() <= m_framing.maxLength) {
        // Completion is tested first, so a request ending on the byte past maxLength still goes
        // out.
        return;
    }
    m_pending.clear();
    m_inRequest = false;
}

}  // namespace varnex::sim
