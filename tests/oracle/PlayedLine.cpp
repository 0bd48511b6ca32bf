/*
 * Gives every request the driver writes a freshly drawn answer and records which states a read may
 * rightly return. A write builds the answer, lets the shaper cut it into timed pieces and
 * schedules these on the port. The answer then stays pending until its read window closes and
 * enters the truth only if it was whole by then. Messages sent unasked are delivered the same way
 * during waits, but are recorded at once under the empty request.
 */
#include "oracle/PlayedLine.h"

#include <algorithm>

namespace varnex::test::oracle {

PlayedLine::PlayedLine(sim::DeviceModel& model, Family family, ClockPort& port, ManualClock& clock,
                       uint32_t seed)
    : m_model(model), m_family(family), m_port(port), m_clock(clock), m_rng(seed) {
    m_port.onWrite = [this](const std::string& request, uint64_t atMs) { OnWrite(request, atMs); };
    m_port.onRead = [this](uint64_t openedMs, uint64_t closesMs) { OnRead(openedMs, closesMs); };
    if (m_model.UnpromptedIntervalMs() > 0) {
        // The first unasked message is due at once. With an interval of 0 onWait stays unset, so
        // OnWait never runs.
        m_nextUnpromptedMs = m_clock.NowMs();
        m_port.onWait = [this](uint64_t untilMs) { OnWait(untilMs); };
    }
}

std::vector<TruthEntry> PlayedLine::Truth(const std::string& request, uint64_t nowMs, uint64_t maxAgeMs) const {
    std::vector<TruthEntry> entries;
    auto it = m_truth.find(request);
    if (it == m_truth.end()) return entries;
    // Both bounds are inclusive: at 1060020 with a maximum age of 60000, a state of 1000020 still
    // counts.
    for (const TruthEntry& entry : it->second)
        if (entry.atMs <= nowMs && nowMs - entry.atMs <= maxAgeMs) entries.push_back(entry);
    return entries;
}

void PlayedLine::Deliver(Delivery& delivery, uint64_t atMs) {
    delivery.family = m_family;
    // The defaults stand before the shaper runs, so it can replace any of them. An empty frame
    // keeps no pieces and ownLastMs at -1.
    delivery.shape = Shaped{delivery.frame};
    if (!delivery.frame.empty()) {
        delivery.pieces = {{kAnswerAfterMs, delivery.frame}};
        delivery.ownLastMs = static_cast<int64_t>(kAnswerAfterMs);
    }
    if (m_shaper) m_shaper(delivery);
    for (const auto& [after, bytes] : delivery.pieces) m_port.Schedule(atMs + after, bytes);
}

void PlayedLine::OnWrite(const std::string& request, uint64_t atMs) {
    Delivery delivery;
    delivery.number = m_exchanges++;
    delivery.request = request;
    const std::string form = m_model.Handle(request).frame;
    delivery.frame = Redraw(m_family, form, m_rng);
    const bool state = !delivery.frame.empty();
    if (!state) delivery.frame = form;  // an error answer, or none: as the model gives it
    // Drawn from the same form as the frame but never recorded as truth, so a read that returns it
    // can be told apart.
    delivery.older = Redraw(m_family, form, m_rng);
    if (!m_lastRequest.empty() && m_lastRequest != request) {
        auto it = m_truth.find(m_lastRequest);
        if (it != m_truth.end() && !it->second.empty()) delivery.otherFrame = it->second.back().frame;
    }
    Deliver(delivery, atMs);
    // Where ownLastMs is -1 the time computed below means nothing; m_pending is then false and
    // keeps OnRead from using it.
    m_pending = state && delivery.ownLastMs >= 0;
    m_pendingRequest = request;
    m_pendingEntry = TruthEntry{atMs + static_cast<uint64_t>(delivery.ownLastMs), delivery.frame, delivery.shape};
}

void PlayedLine::OnRead(uint64_t openedMs, uint64_t closesMs) {
    (void)openedMs;
    // The unit's answer counts as given when it was whole before the window closed.
    if (m_pending && m_pendingEntry.atMs <= closesMs) {
        m_truth[m_pendingRequest].push_back(m_pendingEntry);
        m_lastRequest = m_pendingRequest;
    }
    // Cleared even when the answer came late: one whole at 1020 is dropped for good if the window
    // closes at 1015.
    m_pending = false;
}

void PlayedLine::OnWait(uint64_t untilMs) {
    const uint64_t interval = static_cast<uint64_t>(m_model.UnpromptedIntervalMs());
    // One long wait can span several messages, so each that falls due is sent.
    while (m_nextUnpromptedMs <= untilMs) {
        Delivery delivery;
        delivery.number = m_exchanges++;
        const std::string form = m_model.Unprompted().frame;
        delivery.frame = Redraw(m_family, form, m_rng);
        delivery.older = Redraw(m_family, form, m_rng);
        const uint64_t at = m_nextUnpromptedMs;
        Deliver(delivery, at);
        if (delivery.ownLastMs >= 0 && !delivery.frame.empty())
            m_truth[""].push_back(TruthEntry{at + static_cast<uint64_t>(delivery.ownLastMs), delivery.frame,
                                             delivery.shape});
        // The next message begins once this one is out.
        uint64_t last = 0;
        for (const auto& piece : delivery.pieces) last = std::max(last, piece.first);
        // With an interval of 1000 and the last piece at 20, the next message starts 1020 after
        // this one.
        m_nextUnpromptedMs = at + std::max(interval, last + interval);
    }
}

}  // namespace varnex::test::oracle
